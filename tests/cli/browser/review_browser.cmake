# The review page in a real browser: builds it from the samples and one
# broken file, opens it in headless Chromium through harness.html, and
# checks what the rendered page shows. Saves a screenshot as SCREENSHOT.
#   cmake -DTOOL=... -DSAMPLES=... -DHARNESS=... -DWORK=... -DSCREENSHOT=... -P review_browser.cmake
cmake_minimum_required(VERSION 3.25)
find_program(CHROMIUM NAMES chromium chromium-browser google-chrome)
if(NOT CHROMIUM)
  message("chromium not found: skipping the review page's browser test (tools/install-deps installs it)")
  return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# The eight 150 dpi samples, by name: the counts below are the review page's,
# and stay put when the tool's verdicts on the later samples improve.
set(scans "")
foreach(name blank.jpg flatbed.jpg photos.jpg specks.jpg linechart.png mixed.png shapes.png text.tif)
  list(APPEND scans ${SAMPLES}/${name})
endforeach()
# A PNG signature and nothing after it.
string(ASCII 137 png_first)
file(WRITE ${WORK}/broken.png "${png_first}PNG\r\n")
execute_process(COMMAND ${TOOL} review ${scans} ${WORK}/broken.png -o ${WORK}/review -j 2
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "review: exit status ${status}, expected 1 for the broken file\n${out}${err}")
endif()
if(NOT err MATCHES "broken.png: ")
  message(FATAL_ERROR "review: no error line for the broken file:\n${err}")
endif()
file(COPY ${HARNESS} DESTINATION ${WORK}/review)

set(flags --headless --disable-gpu --no-first-run --no-default-browser-check --disable-extensions
  --disable-background-networking --disable-component-update --disable-sync --mute-audio
  --proxy-server=127.0.0.1:9 --user-data-dir=${WORK}/profile)
# Chromium's sandbox refuses to run as root, and only then is it left off.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  list(APPEND flags --no-sandbox)
endif()

execute_process(COMMAND ${CHROMIUM} ${flags} --allow-file-access-from-files --virtual-time-budget=30000
  --dump-dom file://${WORK}/review/harness.html
  RESULT_VARIABLE status OUTPUT_VARIABLE dom ERROR_VARIABLE err TIMEOUT 120)
if(NOT dom MATCHES "RESULT({[^<]*})END")
  message(FATAL_ERROR "chromium (status ${status}) gave no result:\n${dom}\n${err}")
endif()
set(result "${CMAKE_MATCH_1}")
string(REPLACE "&quot;" "\"" result "${result}")
message("rendered: ${result}")

set(failures "")
macro(expect path value)
  string(JSON got ERROR_VARIABLE json_error GET "${result}" ${path})
  if(json_error OR NOT got EQUAL ${value})
    string(APPEND failures "  ${path}: ${got} (expected ${value}) ${json_error}\n")
  endif()
endmacro()
# Eight sample pages and the broken file's card: the text page, two photo
# pages with eight photos, the graphic, two mixed and two blank pages, five
# of them in colour.
expect(cards 9)
expect(images 16)
expect(loaded 16)
expect(lazy 16)
expect(external 0)
foreach(pair pages:8 text:1 photo:2 graphic:1 mixed:2 blank:2 photos:8 colour:5 failed-files:1 errors:1)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 key)
  list(GET pair 1 value)
  expect("summary;${key}" ${value})
endforeach()
foreach(pair all:9 text:1 photo:2 graphic:1 mixed:2 blank:2 error:1)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 key)
  list(GET pair 1 value)
  expect("shown;${key}" ${value})
endforeach()

file(REMOVE ${SCREENSHOT})
execute_process(COMMAND ${CHROMIUM} ${flags} --window-size=1400,1100 --screenshot=${SCREENSHOT}
  file://${WORK}/review/index.html
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
if(NOT EXISTS ${SCREENSHOT})
  string(APPEND failures "  no screenshot (chromium status ${status})\n")
endif()

if(failures)
  message(FATAL_ERROR "the rendered review page differs:\n${failures}")
endif()
message("screenshot: ${SCREENSHOT}")
