#version 330 core
// A physically based lighting pass of the kind lighting tutorials build up
// to: a material from textures, four point lights, a directional light and
// ambient light from an environment, with tone mapping and gamma at the end.

in vec3 worldPosition;
in vec3 worldNormal;
in vec2 texCoord;
in vec4 lightSpacePosition;

out vec4 fragColor;

struct Material {
    sampler2D albedoMap;
    sampler2D normalMap;
    sampler2D metallicMap;
    sampler2D roughnessMap;
    sampler2D occlusionMap;
    float normalStrength;
};

struct PointLight {
    vec3 position;
    vec3 color;
    float intensity;
    float radius;
};

struct DirectionalLight {
    vec3 direction;
    vec3 color;
    float intensity;
};

const int kPointLights = 4;
const float kPi = 3.14159265359;

uniform Material material;
uniform PointLight pointLights[kPointLights];
uniform DirectionalLight sun;
uniform samplerCube irradianceMap;
uniform samplerCube prefilterMap;
uniform sampler2D brdfLookup;
uniform sampler2D shadowMap;
uniform vec3 cameraPosition;
uniform float exposure;

vec3 normal_from_map()
{
    vec3 tangentNormal = texture(material.normalMap, texCoord).xyz * 2.0 - 1.0;
    tangentNormal.xy *= material.normalStrength;
    vec3 q1 = dFdx(worldPosition);
    vec3 q2 = dFdy(worldPosition);
    vec2 st1 = dFdx(texCoord);
    vec2 st2 = dFdy(texCoord);
    vec3 n = normalize(worldNormal);
    vec3 t = normalize(q1 * st2.t - q2 * st1.t);
    vec3 b = -normalize(cross(n, t));
    mat3 tbn = mat3(t, b, n);
    return normalize(tbn * tangentNormal);
}

float distribution_ggx(vec3 n, vec3 h, float roughness)
{
    float a = roughness * roughness;
    float a2 = a * a;
    float nDotH = max(dot(n, h), 0.0);
    float nDotH2 = nDotH * nDotH;
    float denominator = nDotH2 * (a2 - 1.0) + 1.0;
    return a2 / (kPi * denominator * denominator);
}

float geometry_schlick_ggx(float nDotV, float roughness)
{
    float r = roughness + 1.0;
    float k = (r * r) / 8.0;
    return nDotV / (nDotV * (1.0 - k) + k);
}

float geometry_smith(vec3 n, vec3 v, vec3 l, float roughness)
{
    float nDotV = max(dot(n, v), 0.0);
    float nDotL = max(dot(n, l), 0.0);
    return geometry_schlick_ggx(nDotV, roughness) * geometry_schlick_ggx(nDotL, roughness);
}

vec3 fresnel_schlick(float cosTheta, vec3 f0)
{
    return f0 + (1.0 - f0) * pow(clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);
}

vec3 fresnel_schlick_roughness(float cosTheta, vec3 f0, float roughness)
{
    return f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);
}

float shadow_of(vec4 position, vec3 n, vec3 l)
{
    vec3 projected = position.xyz / position.w * 0.5 + 0.5;
    if (projected.z > 1.0)
        return 0.0;
    float bias = max(0.05 * (1.0 - dot(n, l)), 0.005);
    float shadow = 0.0;
    vec2 texel = 1.0 / vec2(textureSize(shadowMap, 0));
    for (int x = -1; x <= 1; ++x) {
        for (int y = -1; y <= 1; ++y) {
            float depth = texture(shadowMap, projected.xy + vec2(x, y) * texel).r;
            shadow += projected.z - bias > depth ? 1.0 : 0.0;
        }
    }
    return shadow / 9.0;
}

vec3 light_from(vec3 l, vec3 radiance, vec3 n, vec3 v, vec3 albedo, float metallic,
                float roughness, vec3 f0)
{
    vec3 h = normalize(v + l);
    float ndf = distribution_ggx(n, h, roughness);
    float g = geometry_smith(n, v, l, roughness);
    vec3 f = fresnel_schlick(max(dot(h, v), 0.0), f0);
    vec3 specular = ndf * g * f / (4.0 * max(dot(n, v), 0.0) * max(dot(n, l), 0.0) + 0.0001);
    vec3 kd = (vec3(1.0) - f) * (1.0 - metallic);
    return (kd * albedo / kPi + specular) * radiance * max(dot(n, l), 0.0);
}

void main()
{
    vec3 albedo = pow(texture(material.albedoMap, texCoord).rgb, vec3(2.2));
    float metallic = texture(material.metallicMap, texCoord).r;
    float roughness = texture(material.roughnessMap, texCoord).r;
    float occlusion = texture(material.occlusionMap, texCoord).r;

    vec3 n = normal_from_map();
    vec3 v = normalize(cameraPosition - worldPosition);
    vec3 r = reflect(-v, n);
    vec3 f0 = mix(vec3(0.04), albedo, metallic);

    vec3 lo = vec3(0.0);
    for (int i = 0; i < kPointLights; ++i) {
        vec3 toLight = pointLights[i].position - worldPosition;
        float distance = length(toLight);
        float falloff = clamp(1.0 - pow(distance / pointLights[i].radius, 4.0), 0.0, 1.0);
        float attenuation = falloff * falloff / (distance * distance + 1.0);
        vec3 radiance = pointLights[i].color * pointLights[i].intensity * attenuation;
        lo += light_from(normalize(toLight), radiance, n, v, albedo, metallic, roughness, f0);
    }
    vec3 sunDirection = normalize(-sun.direction);
    float shadow = shadow_of(lightSpacePosition, n, sunDirection);
    lo += (1.0 - shadow) *
          light_from(sunDirection, sun.color * sun.intensity, n, v, albedo, metallic, roughness, f0);

    vec3 f = fresnel_schlick_roughness(max(dot(n, v), 0.0), f0, roughness);
    vec3 kd = (1.0 - f) * (1.0 - metallic);
    vec3 diffuse = texture(irradianceMap, n).rgb * albedo;
    const float kMaxLod = 4.0;
    vec3 prefiltered = textureLod(prefilterMap, r, roughness * kMaxLod).rgb;
    vec2 brdf = texture(brdfLookup, vec2(max(dot(n, v), 0.0), roughness)).rg;
    vec3 specular = prefiltered * (f * brdf.x + brdf.y);
    vec3 ambient = (kd * diffuse + specular) * occlusion;

    vec3 color = ambient + lo;
    color = vec3(1.0) - exp(-color * exposure);
    color = pow(color, vec3(1.0 / 2.2));
    fragColor = vec4(color, 1.0);
}
