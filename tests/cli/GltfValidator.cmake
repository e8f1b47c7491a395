# Install the Khronos glTF validator into the build tree (PREFIX) unless it is
# there already: the glTF tests read its report of the program's .glb files.
# It comes from the npm registry. Where that cannot be reached, this step
# fails and leaves npm's reason in PREFIX/install-error.txt, where the one
# test that needs the validator finds it and fails with it; the other tests
# do not wait on this step.
# Usage: cmake -DNPM=<npm> -DPREFIX=<folder> -DVERSION=<version> -P GltfValidator.cmake
set(installed "${PREFIX}/node_modules/gltf-validator/package.json")
set(error_file "${PREFIX}/install-error.txt")
if(EXISTS "${installed}")
  file(READ "${installed}" manifest)
  string(JSON have GET "${manifest}" version)
  if(have STREQUAL VERSION)
    file(REMOVE "${error_file}")
    message(STATUS "gltf-validator ${VERSION} is in ${PREFIX}")
    return()
  endif()
endif()
file(MAKE_DIRECTORY "${PREFIX}")
execute_process(
  COMMAND "${NPM}" install --prefix "${PREFIX}" --no-audit --no-fund --no-save
          "gltf-validator@${VERSION}"
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(failed OR NOT EXISTS "${installed}")
  set(reason "npm could not install gltf-validator@${VERSION} from the npm registry into ${PREFIX} (status ${failed}):\n${err}")
  file(WRITE "${error_file}" "${reason}")
  message(FATAL_ERROR "${reason}")
endif()
file(REMOVE "${error_file}")
