// The methods the plug-in adds to the host's folderitem class. For an extension method the host
// passes the folder item first, where the matching global method takes its file argument, so
// both share one function.
#include "core/TypedRecords.h"
#include "core/Wrapper.h"
#include "pdf/PDF.h"
#include "pdfoutput/PDFOutput.h"
#include "plugin/Registration.h"

namespace {

MethodRecord kFolderItemMethods[] = {
    Method<Global_CGOpenPDFDocumentQor>("OpenAsCGPDFDocumentQor as CGPDFDocumentQor"),
    Method<Global_CGNewPDFDocumentWithFileQor>(
        "NewCGPDFDocumentQor(MediaBox as CGRectQor, title as string, author as string, creator as "
        "string) as CGContextQor"),
    Method<FolderItem_NewCGPDFDocumentWithInfoQor>(
        "NewCGPDFDocumentWithInfoQor(MediaBox as CGRectQor, info as object) as CGContextQor"),
};

}  // namespace

ClassRecord FolderItemExtensionClass = ClassRecordOf({
    .name = "folderitem",
    .methods = kFolderItemMethods,
});
