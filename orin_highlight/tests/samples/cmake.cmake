cmake_minimum_required(VERSION 3.20)
# The project
project(demo LANGUAGES CXX)
set(SOURCES main.cpp "util \"quoted\".cpp")
if(NOT DEFINED ENV{CI} AND BUILD_TESTS)
  message(STATUS "Building ${PROJECT_NAME} with ${CMAKE_CXX_COMPILER}")
endif()
#[[ a block
comment ]]
add_executable(demo ${SOURCES})
target_compile_options(demo PRIVATE -O2 -DLEVEL=3)
