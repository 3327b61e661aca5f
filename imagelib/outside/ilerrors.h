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
/* Why a file cannot be written (the writers' own reasons). */
#define VELM_ERR_IS_FOLDER (-13)    /* the name is a folder */
#define VELM_ERR_NOT_FILE (-14)     /* a pipe, device or socket */
#define VELM_ERR_NO_FOLDER (-15)    /* the folder does not exist */
#define VELM_ERR_DENIED (-16)       /* no permission to write there */
#define VELM_ERR_READ_ONLY (-17)    /* a read-only file system */
#define VELM_ERR_DISK_FULL (-18)    /* no space left */
#define VELM_ERR_OTHERS_FILE (-19)  /* the file belongs to another user */
#define VELM_ERR_LINK_REFUSED (-20) /* another user's link in a shared folder */
#define VELM_ERR_LINK_LOOP (-21)    /* links that lead round in a circle */
#define VELM_ERR_NAME_TOO_LONG (-22) /* a name longer than the file system takes */

#endif
