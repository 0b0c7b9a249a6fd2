// The vertex data of the ten images, uploaded once at start-up. Positions are
// in the data rectangle 0 <= x <= 2, 0 <= y <= 3, which the vertex shaders
// place on the window; every triangle is counter-clockwise.

#include "viewer.h"

#include <cstdint>

GLuint vertexArrayObjects[3];
GLuint vertexBufferObjects[3];

namespace {

// Six points (x, y): drawn as points, lines, a line strip and a line loop.
const float pointVerts[] = {
    0.5f, 1.0f, //
    2.0f, 2.0f, //
    1.8f, 2.6f, //
    0.7f, 2.2f, //
    1.6f, 1.2f, //
    1.0f, 0.5f, //
};

// Seven vertices (x, y, z) for the triangle images.
const float triangleVerts[] = {
    0.25f, 0.5f, 0.0f, //
    1.25f, 1.0f, 0.0f, //
    0.75f, 1.5f, 0.0f, //
    1.75f, 1.8f, 0.0f, //
    2.0f,  3.0f, 0.0f, //
    1.05f, 2.5f, 0.0f, //
    0.4f,  2.4f, 0.0f, //
};

// Three index lists of six, at byte offsets 0, 24 and 48: separate
// triangles, a fan around vertex 2, and a strip.
const std::uint32_t triangleIndices[] = {
    0, 1, 2, 3, 4, 5, //
    2, 0, 1, 3, 5, 6, //
    0, 1, 2, 3, 5, 4, //
};

// One triangle, position and colour interleaved (x, y, r, g, b).
const float colorTriangleVerts[] = {
    0.1f, 1.0f, 1.0f, 0.0f, 0.0f, //
    1.9f, 1.0f, 0.0f, 1.0f, 0.0f, //
    1.0f, 2.5f, 0.0f, 0.0f, 1.0f, //
};

const GLuint kPositionLocation = 0;
const GLuint kColorLocation = 1;
const GLsizei kColorVertexStride = 5 * sizeof(float);

// glVertexAttribPointer takes a byte offset into the bound buffer as a pointer.
const void* byte_offset(std::size_t offset) {
    return reinterpret_cast<const void*>(offset);
}

} // namespace

void setup_geometry() {
    glGenVertexArrays(3, vertexArrayObjects);
    glGenBuffers(3, vertexBufferObjects);

    glBindBuffer(GL_ARRAY_BUFFER, vertexBufferObjects[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(pointVerts), pointVerts, GL_STATIC_DRAW);

    glBindVertexArray(vertexArrayObjects[0]);
    glVertexAttribPointer(kPositionLocation, 2, GL_FLOAT, GL_FALSE, 0, byte_offset(0));
    glEnableVertexAttribArray(kPositionLocation);

    glBindVertexArray(vertexArrayObjects[1]);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBufferObjects[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(triangleVerts), triangleVerts, GL_STATIC_DRAW);
    glVertexAttribPointer(kPositionLocation, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float),
                          byte_offset(0));
    glEnableVertexAttribArray(kPositionLocation);

    // The element-array binding is part of the vertex array's state: bound
    // while vertexArrayObjects[1] is, the index buffer stays with it.
    GLuint elementBuffer = 0;
    glGenBuffers(1, &elementBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(triangleIndices), triangleIndices, GL_STATIC_DRAW);

    // The array-buffer binding is not part of a vertex array's state, so
    // filling this buffer leaves vertexArrayObjects[1] as it is.
    glBindBuffer(GL_ARRAY_BUFFER, vertexBufferObjects[2]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(colorTriangleVerts), colorTriangleVerts, GL_STATIC_DRAW);

    glBindVertexArray(vertexArrayObjects[2]);
    glVertexAttribPointer(kPositionLocation, 2, GL_FLOAT, GL_FALSE, kColorVertexStride,
                          byte_offset(0));
    glVertexAttribPointer(kColorLocation, 3, GL_FLOAT, GL_FALSE, kColorVertexStride,
                          byte_offset(2 * sizeof(float)));
    glEnableVertexAttribArray(kPositionLocation);
    glEnableVertexAttribArray(kColorLocation);

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);

    check_for_opengl_errors();
}
