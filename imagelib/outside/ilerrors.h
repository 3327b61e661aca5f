/* Error codes of the outside image libraries. The text of code c is the
 * string whose identifier is c read as an unsigned 16-bit number (so -3 is
 * string 65533), exported by each library through errorstring(). */
#ifndef VELMISH_ILERRORS_H
#define VELMISH_ILERRORS_H

#define VELM_ERR_OPEN (-1)        /* the file cannot be opened or read */
#define VELM_ERR_MEMORY (-2)      /* not enough memory */
#define VELM_ERR_TRUNCATED (-3)   /* the file ends too early or is damaged */
#define VELM_ERR_SIGNATURE (-4)   /* the file is not of the expected format */
#define VELM_ERR_UNSUPPORTED (-5) /* a variant of the format that is not read */
#define VELM_ERR_TOO_LARGE (-6)   /* the picture is larger than allowed */
#define VELM_ERR_WRITE (-7)       /* the file cannot be written */
#define VELM_ERR_ARGUMENT (-8)    /* a bad argument (depth, bitmap) */
#define VELM_ERR_PAGE (-9)        /* no such page */
#define VELM_ERR_RENDER (-10)     /* the PostScript renderer failed or is missing */
#define VELM_ERR_NOPICTURE (-11)  /* the file holds no picture */
#define VELM_ERR_EMPTY (-12)      /* there is no picture to save */

#endif
