# Hardening of the programs: Debian's dpkg-buildflags (hardening=+all) are the reference for
# Linux; the PE headers of the Windows programs ask for ASLR and DEP.
#
# The sanitizer and fuzz builds keep their own instrumentation and go without: the sanitizers
# replace the checks these flags add, and _FORTIFY_SOURCE hides calls from their interceptors.
if(TORVA_SANITIZE OR TORVA_FUZZ)
  return()
endif()

if(WIN32)
  # High-entropy 64-bit ASLR, relocatable image, data pages not executable.
  add_link_options(LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
  return()
endif()

# Position-independent executables (CMP0083 makes POSITION_INDEPENDENT_CODE add -pie).
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>)
# glibc's checked string and memory functions need the optimiser; a Debug build without it
# would only get glibc's warning that they are off.
add_compile_options($<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:-D_FORTIFY_SOURCE=2>)
# Full RELRO: relocations read-only after start-up, every symbol bound at load.
add_link_options(LINKER:-z,relro LINKER:-z,now)

# Control-flow protection, as later Debian releases' dpkg-buildflags add it: on x86 the CET
# marks (-fcf-protection: indirect branch targets, shadow stack), on arm64 pointer
# authentication and branch target identification (-mbranch-protection=standard). Each
# compiler gets what it takes: GCC for one architecture refuses the other's flag. The linker
# marks a program only when every object it links is marked, the assembled payloads
# (PayloadData.S) included.
include(CheckCXXCompilerFlag)
foreach(flag -fcf-protection -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "TORVA_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX,ASM>:${flag}>)
  endif()
endforeach()
