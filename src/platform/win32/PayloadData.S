/* The carried payloads for a PE/COFF program: the same bytes as posix/PayloadData.S for
   ELF, in the section Windows maps read-only (.rdata); COFF has no symbol types or
   sizes to declare. */

#define CARRIED(symbol, alignment, file) \
  .globl symbol;                          \
  .balign alignment;                      \
  symbol:                                 \
  .incbin file

  .section .rdata, "dr"
  CARRIED(torva_mcu_image, 64, TORVA_MCU_IMAGE_BIN)
  CARRIED(torva_mcu_page_checksums, 4, TORVA_MCU_CHECKSUMS_BIN)
  CARRIED(torva_ota_package, 64, TORVA_OTA_PACKAGE_BIN)
