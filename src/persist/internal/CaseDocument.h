// The case file service's read of an XML case document: the reading of XMLResource, from a file
// the service has open.
#pragma once

#include <korvane/CaseFiles.h>

#include <string>

namespace korvane {

class Case;

// Reads the case document open on `fd` (gzip-compressed or plain) into `pcase`, as
// XMLResource::BuildCaseFromFile reads a file with a new resource's settings; `where` names the
// file in the texts. 1 on success; 0 with the number, line, token and texts of `error` filled
// (its file is left as it is). Items read before a failure stay in the case.
short ReadCaseDocument(Case* pcase, int fd, const std::string& where, CaseFileError& error);

} // namespace korvane
