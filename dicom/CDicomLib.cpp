#include "dicom/CDicomLib.h"

// Nothing to start: sockets and image codecs on Linux need no process-wide initialisation.
