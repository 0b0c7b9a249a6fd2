-- Neovim's own LSP client asking vantorel-lsp about the language, headless,
-- with the programs of the README's configuration (a code block joined to a
-- vertex shader, and a fragment shader): each feature through Neovim's own
-- command where it has one, its answer read where Neovim puts it (the
-- floating window of a hover, the cursor after a jump, the quickfix list,
-- the buffer after a rename or a fix):
--   hover on a built-in function and on a joined block's function,
--   definition into the code block, references through the program,
--   completion of a stage's built-ins, signature help, a quick fix chosen
--   as a user chooses it and its diagnostic gone, a rename through the join.
-- With ENCODING=utf-8 it offers UTF-8 positions; else it counts in UTF-16.
-- What it saw goes to RESULT_FILE, a line each; tests/lsp/nvim_language.sh
-- compares it with what is expected.
--
--   VANTOREL_LSP=... SHADER_FILE=... RESULT_FILE=... ERR_FILE=... [ENCODING=utf-8] \
--     nvim --headless -u NONE -i NONE -n -c 'luafile nvim_language.lua'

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
  init_options = { programs = { { "common+vs", "fs" } } },
  capabilities = capabilities,
  offset_encoding = encoding,
  on_exit = function(code) exitCode = code end,
})
if not client then
  say("no client")
  return finish(1)
end
vim.lsp.buf_attach_client(buf, client)

local function messages()
  local found = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(found, d.message)
  end
  return table.concat(found, "; ")
end

if not vim.wait(deadline, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
  say("no diagnostics")
  return finish(1)
end
say("diagnostics: " .. messages())

-- The cursor on the `nth` (default 1) `needle` of the buffer, `plus` bytes into it.
local function cursor_at(needle, plus, nth)
  local count = 0
  for row, text in ipairs(vim.api.nvim_buf_get_lines(buf, 0, -1, false)) do
    local from = 1
    while true do
      local at = text:find(needle, from, true)
      if not at then break end
      count = count + 1
      if count == (nth or 1) then
        vim.api.nvim_win_set_cursor(0, { row, at - 1 + plus })
        return
      end
      from = at + 1
    end
  end
  error("no " .. needle)
end

local function floats()
  local found = {}
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(win).relative ~= "" then
      table.insert(found, win)
    end
  end
  return found
end

-- What Neovim shows in its floating window after `show` (a hover, a
-- signature), the window closed again: its first and last lines and its count.
local function shown(show)
  show()
  if not vim.wait(deadline, function() return #floats() > 0 end, 20) then
    return "no window"
  end
  local win = floats()[1]
  local text = vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(win), 0, -1, false)
  vim.api.nvim_win_close(win, true)
  return string.format("%d lines: %s ... %s", #text, text[1], text[#text])
end

cursor_at("texture(", 2)
say("hover on a built-in: " .. shown(vim.lsp.buf.hover))
cursor_at("shade(pos", 1)
say("hover on a joined block's function: " .. shown(vim.lsp.buf.hover))

-- Definition: the cursor goes to the code block.
cursor_at("shade(pos", 2)
vim.lsp.buf.definition()
if not vim.wait(deadline, function() return vim.api.nvim_win_get_cursor(0)[1] ~= 9 end, 20) then
  say("the definition did not move the cursor")
  return finish(1)
end
local at = vim.api.nvim_win_get_cursor(0)
say(string.format("definition of shade: line %d, byte %d", at[1], at[2]))

-- References of the fragment shader's input: the vertex shader's output too.
cursor_at("theColor.xy", 3)
vim.fn.setqflist({}, "r")
vim.lsp.buf.references()
if not vim.wait(deadline, function() return #vim.fn.getqflist() > 0 end, 20) then
  say("no references")
  return finish(1)
end
vim.cmd("cclose")
for _, item in ipairs(vim.fn.getqflist()) do
  say(string.format("reference %d:%d %s", item.lnum, item.col, vim.trim(item.text)))
end

-- Completion as Neovim's omnifunc makes its items.
local function completion(needle, plus, nth)
  cursor_at(needle, plus, nth)
  local params = vim.lsp.util.make_position_params(0, encoding)
  local replies = vim.lsp.buf_request_sync(buf, "textDocument/completion", params, deadline)
  local words = {}
  for _, reply in pairs(replies or {}) do
    local prefix = needle:sub(1, plus)
    for _, item in ipairs(vim.lsp.util.text_document_completion_list_to_complete_items(
        reply.result, prefix)) do
      words[item.word] = item.kind
    end
  end
  return words
end
local function has(words, names)
  local found = {}
  for _, name in ipairs(names) do
    table.insert(found, name .. (words[name] and "=" .. words[name] or " none"))
  end
  return table.concat(found, ", ")
end
say("completion of Emi in the geometry shader: " ..
    has(completion("EmitVertex", 3), { "EmitVertex", "EmitStreamVertex" }))
say("completion of gl_ in the vertex shader: " ..
    has(completion("gl_Position", 3), { "gl_Position", "gl_VertexID", "gl_in" }))
say("completion of gl_ in the geometry shader: " ..
    has(completion("gl_in", 3), { "gl_Position", "gl_VertexID", "gl_in" }))
say("completion of sh in the vertex shader: " .. has(completion("shade(pos", 2), { "shade" }))

-- Signature help in a call, after its first comma.
cursor_at("shade(pos, ", 11)
local params = vim.lsp.util.make_position_params(0, encoding)
local replies = vim.lsp.buf_request_sync(buf, "textDocument/signatureHelp", params, deadline)
for _, reply in pairs(replies or {}) do
  local help = reply.result
  local signature = help.signatures[help.activeSignature + 1]
  local parameter = signature.parameters[help.activeParameter + 1].label
  say(string.format("signature %s, parameter %d: %s", signature.label, help.activeParameter,
                    signature.label:sub(parameter[1] + 1, parameter[2])))
end
say("signature help shown: " .. shown(vim.lsp.buf.signature_help))

-- A quick fix, chosen as a user chooses it from Neovim's list.
cursor_at("theColr", 0)
local offered = {}
vim.ui.select = function(items, opts, choose)
  for _, item in ipairs(items) do
    table.insert(offered, (opts.format_item(item)))
  end
  choose(items[1], 1)
end
vim.lsp.buf.code_action()
if not vim.wait(deadline, function() return not messages():find("theColr") end, 20) then
  say("the diagnostic stayed: " .. messages())
  return finish(1)
end
say("quick fixes offered: " .. table.concat(offered, "; "))
say("fixed: " .. vim.api.nvim_buf_get_lines(buf, 15, 16, false)[1])
if not vim.wait(deadline, function() return #vim.diagnostic.get(buf) == 0 end, 20) then
  say("diagnostics left: " .. messages())
  return finish(1)
end
say("no diagnostics")

-- A rename of the vertex shader's output: the fragment shader's input too.
cursor_at("theColor;", 2)
vim.lsp.buf.rename("tint")
if not vim.wait(deadline, function()
  return table.concat(vim.api.nvim_buf_get_lines(buf, 0, -1, false), "\n"):find("tint") ~= nil
end, 20) then
  say("nothing renamed")
  return finish(1)
end
for row, text in ipairs(vim.api.nvim_buf_get_lines(buf, 0, -1, false)) do
  local _, count = text:gsub("tint", "")
  if count > 0 then
    say(string.format("renamed on line %d: %d", row, count))
  end
end
-- The diagnostics of the renamed text, pulled: answered once they are made.
replies = vim.lsp.buf_request_sync(buf, "textDocument/diagnostic",
  { textDocument = vim.lsp.util.make_text_document_params(buf) }, deadline)
for _, reply in pairs(replies or {}) do
  say(string.format("diagnostics after the rename: %d", #reply.result.items))
end

vim.lsp.stop_client(client)
if not vim.wait(deadline, function() return exitCode ~= nil end, 20) then
  say("the server did not exit")
  return finish(1)
end
say("exit status " .. exitCode)
finish(0)
