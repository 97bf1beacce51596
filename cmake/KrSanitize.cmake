# KR_SANITIZE=address  -> AddressSanitizer with UndefinedBehaviorSanitizer
# KR_SANITIZE=thread   -> ThreadSanitizer
# KR_SANITIZE=undefined-> UndefinedBehaviorSanitizer alone
set(KR_SANITIZE "" CACHE STRING "Sanitizer build: address, thread, undefined or empty")
if(KR_SANITIZE STREQUAL "address")
  set(_kr_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(KR_SANITIZE STREQUAL "thread")
  set(_kr_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(KR_SANITIZE STREQUAL "undefined")
  set(_kr_san_flags -fsanitize=undefined -fno-sanitize-recover=undefined)
elseif(NOT KR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KR_SANITIZE must be address, thread, undefined or empty")
endif()
if(_kr_san_flags)
  add_compile_options(${_kr_san_flags})
  add_link_options(${_kr_san_flags})
endif()
