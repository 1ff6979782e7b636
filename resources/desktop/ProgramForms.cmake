# The program's path as each file that starts it must spell it. A prefix may hold spaces, quotes,
# '%', '&' or '<': each format has its own quoting on top of its own escaping, and one missed
# level splits the path or breaks the file.
#   cryvan_program_forms(PATH) sets, in the caller's scope:
#   CRYVAN_EXEC_PROGRAM    the first word of a desktop entry's Exec (also KDE's service menus)
#   CRYVAN_TRYEXEC_PROGRAM a desktop entry's plain string value (TryExec)
#   CRYVAN_NEMO_PROGRAM    the first word of a Nemo action's Exec
#   CRYVAN_THUNAR_PROGRAM  the first word of a Thunar custom action's <command>
#   CRYVAN_PYTHON_PROGRAM  the inside of a Python bytes literal b"..."

# Whether a word must be quoted: anything but letters, digits and a few harmless signs.
function(_cryvan_needs_quotes word out)
  if(word MATCHES "[^A-Za-z0-9_./+,:@=-]")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# A key file's string value: backslash and the characters it cannot hold raw.
function(_cryvan_key_file_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One word for a POSIX-like shell parser (GLib's g_shell_parse_argv): single quotes, each quote
# inside closed, escaped and opened again.
function(_cryvan_shell_word word out)
  _cryvan_needs_quotes("${word}" quote)
  if(quote)
    string(REPLACE "'" "'\\''" word "${word}")
    set(word "'${word}'")
  endif()
  set(${out} "${word}" PARENT_SCOPE)
endfunction()

function(cryvan_program_forms program)
  # Desktop entries: a word with reserved characters goes in double quotes, inside which '"',
  # '`', '$' and '\' take a backslash; a literal '%' is "%%"; then the whole value is escaped
  # as a string, which doubles every backslash again.
  set(word "${program}")
  _cryvan_needs_quotes("${word}" quote)
  if(quote)
    string(REPLACE "\\" "\\\\" word "${word}")
    string(REPLACE "\"" "\\\"" word "${word}")
    string(REPLACE "`" "\\`" word "${word}")
    string(REPLACE "$" "\\$" word "${word}")
    set(word "\"${word}\"")
  endif()
  string(REPLACE "%" "%%" word "${word}")
  # GLib looks for the program under its name as written, "%%" and all, and drops an entry whose
  # program it does not find: through env, the name it looks for is env's.
  if(program MATCHES "%")
    set(word "/usr/bin/env ${word}")
  endif()
  _cryvan_key_file_string("${word}" word)
  set(CRYVAN_EXEC_PROGRAM "${word}" PARENT_SCOPE)

  _cryvan_key_file_string("${program}" plain)
  set(CRYVAN_TRYEXEC_PROGRAM "${plain}" PARENT_SCOPE)

  # Nemo expands its codes in the string (stopping at the first '%' that is not one, so a
  # literal one is "%%"), then parses it as a shell would.
  _cryvan_shell_word("${program}" word)
  string(REPLACE "%" "%%" word "${word}")
  set(shell_word "${word}")
  _cryvan_key_file_string("${word}" word)
  set(CRYVAN_NEMO_PROGRAM "${word}" PARENT_SCOPE)

  # Thunar the same, inside XML text.
  set(word "${shell_word}")
  string(REPLACE "&" "&amp;" word "${word}")
  string(REPLACE "<" "&lt;" word "${word}")
  string(REPLACE ">" "&gt;" word "${word}")
  string(REPLACE "\"" "&quot;" word "${word}")
  string(REPLACE "'" "&apos;" word "${word}")
  set(CRYVAN_THUNAR_PROGRAM "${word}" PARENT_SCOPE)

  # Python: the path's bytes, whatever they are, printable ASCII as itself.
  string(HEX "${program}" hex)
  string(LENGTH "${hex}" length)
  set(literal "")
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${hex}" ${at} 2 pair)
    math(EXPR code "0x${pair}")
    if(code GREATER_EQUAL 32 AND code LESS 127 AND NOT code EQUAL 34 AND NOT code EQUAL 92)
      string(ASCII ${code} char)
      string(APPEND literal "${char}")
    else()
      string(APPEND literal "\\x${pair}")
    endif()
    math(EXPR at "${at} + 2")
  endwhile()
  set(CRYVAN_PYTHON_PROGRAM "${literal}" PARENT_SCOPE)
endfunction()
