/* The carried payloads, assembled straight from the files the generator wrote so that the
   bytes sit in read-only data without passing through a multi-megabyte source file. */

/* Built with control-flow protection (-fcf-protection), the object says so as the compiler's
   do (GCC's cet.h writes the note): data needs no branch marks, and without the note the
   linker would leave every program it goes into unmarked. */
#if defined(__CET__)
#include <cet.h>
#endif

#define CARRIED(symbol, alignment, file) \
  .globl symbol;                          \
  .type symbol, %object;                  \
  .balign alignment;                      \
  symbol:                                 \
  .incbin file;                           \
  .size symbol, .- symbol

  .section .rodata
  CARRIED(torva_mcu_image, 64, TORVA_MCU_IMAGE_BIN)
  CARRIED(torva_mcu_page_checksums, 4, TORVA_MCU_CHECKSUMS_BIN)
  CARRIED(torva_ota_package, 64, TORVA_OTA_PACKAGE_BIN)

  .section .note.GNU-stack, "", %progbits
