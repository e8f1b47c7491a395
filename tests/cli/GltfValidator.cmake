# Install the Khronos glTF validator into the build tree (PREFIX) unless it is
# there already: the glTF tests read its report of the program's .glb files.
# Usage: cmake -DNPM=<npm> -DPREFIX=<folder> -DVERSION=<version> -P GltfValidator.cmake
set(installed "${PREFIX}/node_modules/gltf-validator/package.json")
if(EXISTS "${installed}")
  file(READ "${installed}" manifest)
  string(JSON have GET "${manifest}" version)
  if(have STREQUAL VERSION)
    message(STATUS "gltf-validator ${VERSION} is in ${PREFIX}")
    return()
  endif()
endif()
file(MAKE_DIRECTORY "${PREFIX}")
execute_process(
  COMMAND "${NPM}" install --prefix "${PREFIX}" --no-audit --no-fund --no-save
          "gltf-validator@${VERSION}"
  RESULT_VARIABLE failed)
if(failed OR NOT EXISTS "${installed}")
  message(FATAL_ERROR "npm could not install gltf-validator@${VERSION} into ${PREFIX}")
endif()
