#pragma once

#include <QString>

// The per-label project files: "tags/<label>.json" in the library folder. The label
// comes from the programmer units, so characters that could leave the folder or that
// file systems refuse are percent-encoded; an ordinary label keeps its own name.
namespace LabelFile {

// "<label>.json" with '%', '/', '\\', ':', '*', '?', '"', '<', '>', '|' and control
// characters encoded as %XX of their UTF-8 bytes.
QString fileName(const QString &label);
// The label a file name was made from; the inverse of fileName.
QString label(const QString &fileName);
// The label's file in the "tags" folder of libraryFolder; empty when the resolved path
// would not lie directly inside that folder.
QString path(const QString &libraryFolder, const QString &label);

} // namespace LabelFile
