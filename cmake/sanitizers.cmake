# ASan + UBSan for the whole tree; no recovery, so any finding fails the run.
if(VO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# ThreadSanitizer for the threaded coding paths (it cannot be combined with
# ASan). A data race report fails the test that shows it.
if(VO_SANITIZE_THREAD)
  if(VO_SANITIZE)
    message(FATAL_ERROR "VO_SANITIZE and VO_SANITIZE_THREAD cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
endif()
