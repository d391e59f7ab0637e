# The support page Home Assistant shows for kestrova-read's device. Home
# Assistant drops the whole device when its origin's URL is no web address
# (it takes http and https with a host), so a wrong one fails the
# configuration instead. The URL also becomes a C string: no quote, no
# backslash, no space.
function(kestrova_check_support_url url result)
  if(url STREQUAL "" OR url MATCHES "^[hH][tT][tT][pP][sS]?://[^][/?#@ :\"\\\\]+(:[0-9]+)?([/?#][^ \"\\\\]*)?$")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
