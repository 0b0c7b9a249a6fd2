-- Neovim's own LSP client driving vantorel-lsp, headless: it opens a block
-- file with a mistake, waits for the diagnostic, fixes the line, waits for
-- the diagnostics to go, puts another mistake after the characters of more
-- bytes than UTF-16 units (Neovim sends each change as a range), asks for
-- the document's symbols and for the blocks named with an "f", and stops
-- the server. With ENCODING=utf-8 it offers UTF-8 positions and counts in
-- them; else it counts in UTF-16, the protocol's default. What it saw goes
-- to RESULT_FILE, a line each; tests/lsp/nvim.sh compares it with what is
-- expected.
--
--   VANTOREL_LSP=... SHADER_FILE=... RESULT_FILE=... ERR_FILE=... [ENCODING=utf-8] \
--     nvim --headless -u NONE -i NONE -n -c 'luafile nvim_client.lua'

local deadline = 60000 -- milliseconds: generous, for a loaded machine
local lines = {}

local function finish(status)
  vim.fn.writefile(lines, os.getenv("RESULT_FILE"))
  vim.cmd(status == 0 and "qall!" or "cquit!")
end

local function say(line)
  table.insert(lines, line)
end

vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("SHADER_FILE")))
local buf = vim.api.nvim_get_current_buf()
vim.bo[buf].filetype = "glsl" -- no detection with -u NONE

local encoding = os.getenv("ENCODING") or "utf-16"
local capabilities = vim.lsp.protocol.make_client_capabilities()
capabilities.general = { positionEncodings = { encoding } }

local exitCode = nil
local client = vim.lsp.start_client({
  name = "vantorel-lsp",
  -- The server's standard error kept apart, to tell why when it fails.
  cmd = { "sh", "-c", 'exec "$0" 2>>"$1"', os.getenv("VANTOREL_LSP"), os.getenv("ERR_FILE") },
  root_dir = vim.fn.fnamemodify(os.getenv("SHADER_FILE"), ":h"),
  init_options = { profile = "compatibility" },
  capabilities = capabilities,
  offset_encoding = encoding,
  on_init = function(_, result)
    say("position encoding " .. tostring(result.capabilities.positionEncoding))
  end,
  on_exit = function(code) exitCode = code end,
})
if not client then
  say("no client")
  return finish(1)
end
vim.lsp.buf_attach_client(buf, client)

if not vim.wait(deadline, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
  say("no diagnostics")
  return finish(1)
end
for _, d in ipairs(vim.diagnostic.get(buf)) do
  say(string.format("diagnostic %d:%d severity %d: %s", d.lnum + 1, d.col + 1, d.severity,
                    d.message))
end

-- The line of the mistake, fixed as a user would type it.
local mistake = vim.fn.search("gl_Position = x;", "n")
vim.api.nvim_buf_set_lines(buf, mistake - 1, mistake, false,
                           { "void main() { /* \u{fc}\u{1F600} */ gl_Position = vec4(1.0); }" })
if not vim.wait(deadline, function() return #vim.diagnostic.get(buf) == 0 end, 20) then
  say("the diagnostics stayed")
  return finish(1)
end
say("fixed: no diagnostics")

-- "vec4(1.0)" made "y", as typed over a selection: a range after "\u{fc}\u{1F600}".
local line = vim.api.nvim_buf_get_lines(buf, mistake - 1, mistake, false)[1]
local from = line:find("vec4(1.0)", 1, true) - 1
vim.api.nvim_buf_set_text(buf, mistake - 1, from, mistake - 1, from + #"vec4(1.0)", { "y" })
if not vim.wait(deadline, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
  say("no diagnostics of the second mistake")
  return finish(1)
end
for _, d in ipairs(vim.diagnostic.get(buf)) do
  say(string.format("diagnostic %d:%d severity %d: %s", d.lnum + 1, d.col + 1, d.severity,
                    d.message))
end

local replies = vim.lsp.buf_request_sync(buf, "textDocument/documentSymbol",
  { textDocument = vim.lsp.util.make_text_document_params(buf) }, deadline)
for _, reply in pairs(replies or {}) do
  for _, symbol in ipairs(reply.result or {}) do
    say(string.format("symbol %s %s lines %d-%d", symbol.name, symbol.detail,
                      symbol.range.start.line + 1, symbol.range["end"].line + 1))
  end
end

replies = vim.lsp.buf_request_sync(buf, "workspace/symbol", { query = "f" }, deadline)
for _, reply in pairs(replies or {}) do
  for _, symbol in ipairs(reply.result or {}) do
    say(string.format("workspace symbol %s %s line %d", symbol.name, symbol.containerName,
                      symbol.location.range.start.line + 1))
  end
end

vim.lsp.stop_client(client)
if not vim.wait(deadline, function() return exitCode ~= nil end, 20) then
  say("the server did not exit")
  return finish(1)
end
say("exit status " .. exitCode)
finish(0)
