# Runs the image generator for every image and compares its output with the committed file.
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(id 103 105 108 110)
  execute_process(COMMAND ${GENERATOR} ${id} ${WORK_DIR}/image${id}.hex RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "generator failed for image ${id}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/image${id}.hex
                          ${IMAGE_DIR}/image${id}.hex RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "imagelib/images/image${id}.hex differs from the generator's output")
  endif()
endforeach()
