// The functions of minizip that the sheets read through, loaded with the
// first workbook read (lazylib.h), not at every start.
#include "lazylib.h"

#include <minizip/unzip.h>

namespace {
constexpr const char* minizip = "libminizip.so.1";
}

// Binds the library's name, so a wrapper gives just the function and its arguments. The wrappers
// have no return of their own: the macro has to return the result.
#define UNZ_CALL(name, ...) AVTO_LAZY_CALL(minizip, name, __VA_ARGS__)

extern "C" {

// These definitions take the names and signatures declared in unzip.h, so callers include that
// header and call minizip as usual.
unzFile unzOpen64(const void* path) { UNZ_CALL(unzOpen64, path); }
int unzClose(unzFile file) { UNZ_CALL(unzClose, file); }
int unzLocateFile(unzFile file, const char* szFileName, int iCaseSensitivity)
{
    UNZ_CALL(unzLocateFile, file, szFileName, iCaseSensitivity);
}
int unzGoToFirstFile(unzFile file) { UNZ_CALL(unzGoToFirstFile, file); }
int unzGoToNextFile(unzFile file) { UNZ_CALL(unzGoToNextFile, file); }
int unzGetCurrentFileInfo64(unzFile file, unz_file_info64* pfile_info, char* szFileName, uLong fileNameBufferSize,
                            void* extraField, uLong extraFieldBufferSize, char* szComment, uLong commentBufferSize)
{
    UNZ_CALL(unzGetCurrentFileInfo64, file, pfile_info, szFileName, fileNameBufferSize, extraField,
             extraFieldBufferSize, szComment, commentBufferSize);
}
int unzOpenCurrentFile(unzFile file) { UNZ_CALL(unzOpenCurrentFile, file); }
int unzReadCurrentFile(unzFile file, voidp buf, unsigned len) { UNZ_CALL(unzReadCurrentFile, file, buf, len); }
int unzCloseCurrentFile(unzFile file) { UNZ_CALL(unzCloseCurrentFile, file); }

} // extern "C"
