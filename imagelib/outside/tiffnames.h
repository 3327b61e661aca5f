/* Names of TIFF compression codes, as both fileinfo() and the bindings
 * show them. */
#ifndef VELMISH_TIFFNAMES_H
#define VELMISH_TIFFNAMES_H

static inline const char* velm_tiff_compression_name(unsigned short code)
{
  switch (code) {
  case 1:
    return "NONE";
  case 2:
    return "CCITT3";
  case 3:
    return "FAXCCITT3";
  case 4:
    return "FAXCCITT4";
  case 5:
    return "LZW";
  case 32773:
    return "PACKBITS";
  default:
    return "UNKNOWN";
  }
}

#endif
