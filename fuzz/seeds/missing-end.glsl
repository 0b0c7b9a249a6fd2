free text
#beginglsl codeblock open
3
4