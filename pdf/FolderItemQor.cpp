// The methods the plug-in adds to the host's folder items: the folder item comes first, where
// the global methods of the same job take their file argument, so each is that global's function.
#include "core/TypedRecords.h"
#include "pdf/PDF.h"

namespace {

MethodRecord kFolderItemMethods[] = {
    Method<Global_CGOpenPDFDocumentQor>("OpenAsCGPDFDocumentQor as CGPDFDocumentQor"),
};

}  // namespace

ClassRecord FolderItemExtension = ClassRecordOf({
    .name = "folderitem",
    .methods = kFolderItemMethods,
});
