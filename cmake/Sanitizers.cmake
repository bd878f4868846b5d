if(DOVEVAR_SANITIZE)
  set(_dovevar_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # Line tables are all a sanitizer report needs; full debug information made every suite's executable a
  # quarter of a gigabyte and its link slow.
  add_compile_options(${_dovevar_san} -g1)
  add_link_options(-fsanitize=address,undefined)
  # Code that must know (the content helper reserves no address-space limit under AddressSanitizer).
  add_compile_definitions(DOVEVAR_SANITIZED)
endif()
