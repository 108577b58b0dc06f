# Libraries the program calls but does not need to start, opened on their
# first call (see src/platform/LazyLibrary.h): every library named at link
# time is mapped, and its symbols bound, before main runs, and the network,
# archive, version-control and key-store libraries with their own
# dependencies were about a third of an empty start's time and 8 MiB of its
# memory.
#
#   mivo_lazy_library(<name> USES <imported target> LIBRARY <link name>)
#   mivo_lazy_library(<name> [USES <target>] SONAME <file> FUNCTIONS <names>...)
#
# makes the static library mivo_lazy_<name>: the compile settings of the
# target it stands for, and an entry point for each function the library
# exports (read from its dynamic symbol table when this configures) that
# opens it on the first call. Link mivo_lazy_<name> where the target was
# linked. The entry points are x86-64 code; elsewhere, or with
# MIVO_LAZY_LIBRARIES off, mivo_lazy_<name> links the library as before.
option(MIVO_LAZY_LIBRARIES "Open the libraries a start does not need on their first call" ON)

set(MIVO_LAZY_LIBRARY_SUPPORTED OFF)
if(MIVO_LAZY_LIBRARIES AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_NM AND CMAKE_OBJDUMP)
  set(MIVO_LAZY_LIBRARY_SUPPORTED ON)
endif()

function(mivo_lazy_library name)
  cmake_parse_arguments(PARSE_ARGV 1 LAZY "" "USES;LIBRARY;SONAME" "FUNCTIONS")
  set(target mivo_lazy_${name})
  if(NOT MIVO_LAZY_LIBRARY_SUPPORTED)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${LAZY_USES})
    return()
  endif()

  if(LAZY_LIBRARY)
    find_library(MIVO_LAZY_${name}_FILE NAMES ${LAZY_LIBRARY} REQUIRED)
    set(file "${MIVO_LAZY_${name}_FILE}")
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${file}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
    string(REGEX MATCH "SONAME[ \t]+([^ \t\r\n]+)" soname_line "${headers}")
    if(failed OR NOT CMAKE_MATCH_1)
      message(FATAL_ERROR "${file} names no SONAME")
    endif()
    set(soname "${CMAKE_MATCH_1}")
    execute_process(COMMAND ${CMAKE_NM} -D --defined-only "${file}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot read the symbols of ${file}")
    endif()
    # Functions (T), weak functions (W) and indirect functions (i); a name
    # may be there in several versions, and names with a leading underscore
    # are the run-time's own (_init, _fini).
    string(REGEX MATCHALL "[0-9a-fA-F]+ [TWi] [A-Za-z][A-Za-z0-9_]*" entries "${symbols}")
    set(functions "")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "^[0-9a-fA-F]+ [TWi] " "" function "${entry}")
      list(APPEND functions "${function}")
    endforeach()
    list(REMOVE_DUPLICATES functions)
  else()
    set(soname "${LAZY_SONAME}")
    set(functions ${LAZY_FUNCTIONS})
  endif()
  list(LENGTH functions count)
  if(count EQUAL 0)
    message(FATAL_ERROR "mivo_lazy_library(${name}): no functions")
  endif()

  set(slots "mivo_lazy_${name}_slots")
  set(enter ".Lmivo_lazy_${name}_enter")
  set(names "")
  set(offsets "")
  set(entries "")
  set(offset 0)
  set(index 0)
  foreach(function IN LISTS functions)
    string(APPEND names "\n    \"${function}\\0\"")
    string(APPEND offsets "${offset}, ")
    string(LENGTH "${function}" length)
    math(EXPR offset "${offset} + ${length} + 1")
    math(EXPR slot "${index} * 8")
    string(APPEND entries "    .globl ${function}
    .type ${function}, @function
${function}:
    movq ${slots}+${slot}(%rip), %r11
    testq %r11, %r11
    je .Lmivo_lazy_${name}_${index}
    jmpq *%r11
.Lmivo_lazy_${name}_${index}:
    movl $${index}, %r11d
    jmp ${enter}
    .size ${function}, .-${function}
")
    math(EXPR index "${index} + 1")
  endforeach()

  set(source "${CMAKE_BINARY_DIR}/lazy/${name}.cpp")
  file(WRITE "${source}.new" "// Made by cmake/LazyLibrary.cmake for ${soname}; edits are lost.
#include \"platform/LazyLibrary.h\"

namespace {

constexpr char kNames[] = ${names};
constexpr std::uint32_t kOffsets[] = {${offsets}};

} // namespace

extern \"C\" {
__attribute__((visibility(\"hidden\"))) void* ${slots}[${count}];
}

static constinit plat::LazyLibrary library(\"${soname}\", kNames, kOffsets, ${slots}, ${count});

plat::LazyLibrary& mivoLazyLibrary_${name}() { return library; }

extern \"C\" __attribute__((visibility(\"hidden\"), used)) void* mivo_lazy_${name}_resolve(std::uint32_t index)
{
    return library.resolve(index);
}

// Each entry point jumps to the function its slot holds; an empty slot goes
// to the shared entry with the function's index in r11, which keeps every
// argument register (and al, the vector-register count of a variadic call)
// across the look-up and then jumps on with the stack as the caller left it.
asm(R\"lazy(
    .pushsection .text, \"ax\", @progbits
${entries}
    .p2align 4
${enter}:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r10
    subq $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movl %r11d, %edi
    call mivo_lazy_${name}_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    popq %r10
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    jmpq *%r11
    .popsection
)lazy\");
")
  configure_file("${source}.new" "${source}" COPYONLY)
  file(REMOVE "${source}.new")

  add_library(${target} STATIC "${source}")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  # Only the compile settings of the library it stands for: its headers.
  if(LAZY_USES)
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
      set_property(TARGET ${target} APPEND PROPERTY INTERFACE_${property}
        "$<TARGET_PROPERTY:${LAZY_USES},INTERFACE_${property}>")
    endforeach()
  endif()
  target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
endfunction()
