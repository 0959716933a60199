# Writes the manual page quillane(1): the README's opening paragraph as the description, and the
# manual's "Usage" section (the synopsis and a section per mode, to the manual's end) as the
# rest, through go-md2man, then compressed as Debian wants it.
# Usage: cmake -DREADME=README.md -DMANUAL=docs/usage.md -DVERSION=x.y.z -DGO_MD2MAN=go-md2man
#              -DOUTPUT=quillane.1.gz -P man_page.cmake
file(READ "${README}" readme)
string(REGEX MATCH "\n\n([^\n#][^\n]*\n)+" description "${readme}")
file(READ "${MANUAL}" manual)
string(FIND "${manual}" "\n## Usage\n" start)
if(start EQUAL -1 OR description STREQUAL "")
  message(FATAL_ERROR "the README has no opening paragraph or the manual no Usage section")
endif()
string(SUBSTRING "${manual}" ${start} -1 usage)
# The synopsis is the section's first code block; each "### mode" becomes a section, and the
# rows of each two-column table a list of terms and what they mean.
string(REGEX MATCH "```\n[^`]*```" synopsis "${usage}")
string(REPLACE "${synopsis}" "" usage "${usage}")
string(REPLACE "\n## Usage\n" "" usage "${usage}")
string(REGEX REPLACE "\n### ([^\n]*)" "\n# \\1" usage "${usage}")
string(REGEX REPLACE "\n\\|[^\n]*\\|\n\\|[-| ]+\\|\n" "\n" usage "${usage}")
string(REGEX REPLACE "\n\\| ([^\n]*) \\| ([^\n]*) \\|" "\n\n\\1\n: \\2" usage "${usage}")
file(WRITE "${OUTPUT}.md"
  "quillane 1 \"\" \"quillane ${VERSION}\" \"User Commands\"\n"
  "==================================================\n\n"
  "# NAME\nquillane - screen privacy filter that only wearers of coloured glasses can read\n\n"
  "# SYNOPSIS\n${synopsis}\n"
  "# DESCRIPTION${description}\n"
  "${usage}")
string(REGEX REPLACE "\\.gz$" "" roff "${OUTPUT}")
execute_process(COMMAND "${GO_MD2MAN}" -in "${OUTPUT}.md" -out "${roff}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "go-md2man failed")
endif()
execute_process(COMMAND gzip -9nf "${roff}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed")
endif()
