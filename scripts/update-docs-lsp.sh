#!/usr/bin/env bash
# Makes docs/lsp-editor.png, the README's picture of vantorel-lsp in an
# editor: Neovim with the README's configuration, in an xterm under a virtual
# X server, on a shader file of four blocks with a mistake; first the hover
# of a function called in the vertex shader and defined in the code block
# joined to it (the diagnostic beside its line), then the completion of
# "gl_P" in the geometry shader: the built-ins of that stage.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash scripts/install-deps.sh --tests
# The terminal the editor is shown in, needed for this picture alone.
command -v xterm >/dev/null || {
    echo "update-docs-lsp: xterm is needed (Debian's package xterm)" >&2
    exit 1
}
cmake -S . -B build
cmake --build build --parallel --target vantorel-lsp

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
cat >"$work/scene.glsl" <<'GLSL'
A vertex shader joined to a code block, a fragment and a geometry shader.
#beginglsl codeblock common
#version 330 core
float shade(vec3 n, float k) { return dot(n, n) * k; }
#endglsl
#beginglsl vertexshader vs
layout (location = 0) in vec3 pos;
out vec3 theColor;
void main() { theColor = pos * shade(pos, 2.0); gl_Position = vec4(pos, 1.0); }
#endglsl
#beginglsl fragmentshader fs
#version 330 core
in vec3 theColor;
out vec4 FragColor;
uniform sampler2D tex;
void main() { FragColor = texture(tex, theColor.xy) * vec4(theColr, 1.0); }
#endglsl
#beginglsl geometryshader gs
#version 330 core
layout(points) in;
layout(points, max_vertices = 1) out;
void main()
{

    EmitVertex();
}
#endglsl
GLSL

# The README's configuration, with the programs of this file, then the two
# pictures' moves: each waits for its state, writes a file that says it is
# there, and goes on when the shot of it is taken.
cat >"$work/init.lua" <<'LUA'
vim.cmd("autocmd BufRead,BufNewFile *.glsl set filetype=glsl")
local vantorel
vim.api.nvim_create_autocmd("FileType", {
  pattern = "glsl",
  callback = function(args)
    vantorel = vantorel or vim.lsp.start_client({
      name = "vantorel-lsp",
      cmd = { os.getenv("VANTOREL_LSP") },
      root_dir = vim.fn.getcwd(),
      init_options = { programs = { { "common+vs", "fs" } } },
    })
    vim.lsp.buf_attach_client(args.buf, vantorel)
  end,
})
vim.o.omnifunc = "v:lua.vim.lsp.omnifunc"
vim.o.completeopt = "menuone,noinsert"

-- Calls `go` once `ready` holds, polling.
local function when(ready, go)
  local timer = vim.loop.new_timer()
  timer:start(100, 100, vim.schedule_wrap(function()
    if ready() then
      timer:stop()
      go()
    end
  end))
end
local function shot(name, go)
  vim.defer_fn(function()
    vim.cmd("redraw")
    vim.fn.writefile({}, name .. ".ready")
    when(function() return vim.fn.filereadable(name .. ".taken") == 1 end, go)
  end, 1500)
end

when(function() return #vim.diagnostic.get(0) > 0 end, function()
  local row = vim.fn.search("shade(pos", "n")
  local column = vim.fn.getline(row):find("shade(pos", 1, true)
  vim.api.nvim_win_set_cursor(0, { row, column })
  vim.lsp.buf.hover()
  shot("hover", function()
    for _, win in ipairs(vim.api.nvim_list_wins()) do
      if vim.api.nvim_win_get_config(win).relative ~= "" then
        vim.api.nvim_win_close(win, true)
      end
    end
    vim.api.nvim_win_set_cursor(0, { vim.fn.search("^{$", "n") + 1, 0 })
    vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes("S    gl_P<C-x><C-o>", true, false, true),
                          "n", false)
    shot("completion", function() vim.cmd("qall!") end)
  end)
end)
LUA

cat >"$work/shots.sh" <<'SCRIPT'
set -euo pipefail
cd "$1"
# Waits for Neovim to say that the picture $1 is there, and takes it.
take() {
    local tries=0
    until [ -f "$1.ready" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 600 ] || { echo "no $1 in time" >&2; exit 1; }
        sleep 0.1
    done
    import -window "$window" "$1.png"
    touch "$1.taken"
}
HOME=$1/home XDG_STATE_HOME=$1/home XDG_CACHE_HOME=$1/home VANTOREL_LSP=$2 \
    xterm -title lsp-editor -geometry 112x28 -fa 'DejaVu Sans Mono' -fs 10 -bg '#fdf6e3' \
    -fg '#202020' -e nvim -i NONE -n -u init.lua scene.glsl &
editor=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^lsp-editor$' | head -n 1)
take hover
take completion
wait "$editor"
SCRIPT
(unset WAYLAND_DISPLAY &&
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$work/shots.sh" "$work" \
        "$repo/build/bin/vantorel-lsp")

cd "$work"
# Side by side, framed, in 24 colours: a small file for the README.
montage -font DejaVu-Sans -pointsize 13 -background white \
    -label "hover on a function of the code block joined to the vertex shader" hover.png \
    -label "completion in the geometry shader: its built-ins" completion.png \
    -tile 2x1 -geometry +8+8 -colors 24 -depth 8 "PNG8:$repo/docs/lsp-editor.png"
echo "made docs/lsp-editor.png"
