// PDF documents written by host code: creators of CGContextQor objects over PDF contexts, into a
// file named by a folder item or into a CGDataConsumerQor, with the document information host
// code gives.
#pragma once
#include "host/HostTypes.h"

// "CGNewPDFDocumentQor(file as folderitem, ...)", also the folder item's "NewCGPDFDocumentQor"
// (the host passes the folder item first).
REALobject Global_CGNewPDFDocumentWithFileQor(REALfolderItem file, REALobject mediaBox,
                                              REALstring title, REALstring author,
                                              REALstring creator);
// "CGNewPDFDocumentQor(consumer as CGDataConsumerQor, ...)".
REALobject Global_CGNewPDFDocumentWithConsumerQor(REALobject consumer, REALobject mediaBox,
                                                  REALstring title, REALstring author,
                                                  REALstring creator);
// The folder item's "NewCGPDFDocumentWithInfoQor": info is a CFDictionaryQor of auxiliary keys.
REALobject FolderItem_NewCGPDFDocumentWithInfoQor(REALfolderItem file, REALobject mediaBox,
                                                  REALobject info);
