// The functions of libxlsxwriter and minizip that the reports call, loaded
// with the first report written (lazylib.h), not at every start.
#include "lazylib.h"

#include <minizip/zip.h>
#include <xlsxwriter.h>

namespace {
// The number at the end of a library's file name marks its binary interface. It has to fit the
// headers included above, because structures such as lxw_workbook_options and zip_fileinfo cross
// by pointer and both sides must agree on their layout.
constexpr const char* xlsxwriter = "libxlsxwriter.so.4";
constexpr const char* minizip = "libminizip.so.1";
}

// Each body below consists of one such call, so for functions with a result the macro has to
// supply the return as well.
#define XLSX_CALL(name, ...) AVTO_LAZY_CALL(xlsxwriter, name, __VA_ARGS__)
#define ZIP_CALL(name, ...) AVTO_LAZY_CALL(minizip, name, __VA_ARGS__)

extern "C" {

// These definitions carry the libraries' own C names, so the reports call them as usual. Each
// signature must match its header exactly: both declare the same C function, and a difference does
// not compile.
lxw_workbook* workbook_new(const char* filename) { XLSX_CALL(workbook_new, filename); }
lxw_workbook* workbook_new_opt(const char* filename, lxw_workbook_options* options)
{
    XLSX_CALL(workbook_new_opt, filename, options);
}
lxw_worksheet* workbook_add_worksheet(lxw_workbook* workbook, const char* sheetname)
{
    XLSX_CALL(workbook_add_worksheet, workbook, sheetname);
}
lxw_format* workbook_add_format(lxw_workbook* workbook) { XLSX_CALL(workbook_add_format, workbook); }
lxw_error workbook_close(lxw_workbook* workbook) { XLSX_CALL(workbook_close, workbook); }
// Frees a workbook without writing its file, whereas workbook_close writes the file and frees the
// workbook too; a workbook therefore goes to one of them, not to both.
void lxw_workbook_free(lxw_workbook* workbook) { XLSX_CALL(lxw_workbook_free, workbook); }
char* lxw_strerror(lxw_error error_num) { XLSX_CALL(lxw_strerror, error_num); }
void format_set_num_format(lxw_format* format, const char* num_format)
{
    XLSX_CALL(format_set_num_format, format, num_format);
}
lxw_error worksheet_set_column(lxw_worksheet* worksheet, lxw_col_t first_col, lxw_col_t last_col, double width,
                               lxw_format* format)
{
    XLSX_CALL(worksheet_set_column, worksheet, first_col, last_col, width, format);
}
lxw_error worksheet_write_string(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, const char* string,
                                 lxw_format* format)
{
    XLSX_CALL(worksheet_write_string, worksheet, row, col, string, format);
}
lxw_error worksheet_write_number(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, double number,
                                 lxw_format* format)
{
    XLSX_CALL(worksheet_write_number, worksheet, row, col, number, format);
}
lxw_error worksheet_write_datetime(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, lxw_datetime* datetime,
                                   lxw_format* format)
{
    XLSX_CALL(worksheet_write_datetime, worksheet, row, col, datetime, format);
}

// The handle returned here belongs to this library and is passed to the calls below in order: open
// an entry, write its data, close the entry, then close the archive.
zipFile zipOpen64(const void* pathname, int append) { ZIP_CALL(zipOpen64, pathname, append); }
int zipOpenNewFileInZip64(zipFile file, const char* filename, const zip_fileinfo* zipfi, const void* extrafield_local,
                          uInt size_extrafield_local, const void* extrafield_global, uInt size_extrafield_global,
                          const char* comment, int method, int level, int zip64)
{
    ZIP_CALL(zipOpenNewFileInZip64, file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
             size_extrafield_global, comment, method, level, zip64);
}
// The length is an unsigned int, so a larger buffer has to be written in several calls.
int zipWriteInFileInZip(zipFile file, const void* buf, unsigned len) { ZIP_CALL(zipWriteInFileInZip, file, buf, len); }
int zipCloseFileInZip(zipFile file) { ZIP_CALL(zipCloseFileInZip, file); }
// Writes the archive's central directory, without which zip readers cannot find the entries.
int zipClose(zipFile file, const char* global_comment) { ZIP_CALL(zipClose, file, global_comment); }

} // extern "C"
