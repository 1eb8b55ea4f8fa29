// The table from the library's result codes to Bib-1 diagnostics: every
// code the library names has a row a client can act on, and the library's
// text goes along as UTF-8.
#include <gtest/gtest.h>

#include <yaz/diagbib1.h>

#include <cstring>
#include <string>

#include "diag.h"
#include "retrieval/retrieval.h"

namespace rt::zserver {
namespace {

// The name of a function result code, from the library (65 gives the text,
// 66 the name; unused numbers are "RT_Reserved", unknown ones
// "Unbekannter RT_... Fehler: N").
std::string CodeName(uint16_t code) {
    char name[80];
    ParmStruct b;
    std::memset(&b, 0, sizeof b);
    b.ptr[0] = name;
    b.us[0] = code;
    EXPECT_EQ(RTFunction(RT_SERVICE_RETRIEVAL, CmdGetErrorStr3, &b), 0u);
    return name;
}

TEST(Diagnostics, EveryNamedResultCodeHasARow) {
    int named = 0;
    for (uint16_t code = 1; code < 300; ++code) {
        std::string name = CodeName(code);
        if (name.find("Unbekannter") != std::string::npos || name == "RT_Reserved") continue;
        ++named;
        int bib1 = Bib1ForResultCode(code);
        EXPECT_NE(bib1, 0) << name;
        EXPECT_NE(bib1, YAZ_BIB1_UNSPECIFIED_ERROR) << name;
    }
    EXPECT_GT(named, 100);
    EXPECT_EQ(Bib1ForResultCode(Okay), 0);
    EXPECT_EQ(Bib1ForResultCode(250), YAZ_BIB1_UNSPECIFIED_ERROR);
}

TEST(Diagnostics, CodesClientsActOn) {
    const struct {
        uint16_t code;
        int bib1;
    } cases[] = {
        {P_WrongChar, YAZ_BIB1_MALFORMED_QUERY},
        {P_NoLegalPfx, YAZ_BIB1_UNSUPP_USE_ATTRIBUTE},
        {RT_InvOrderNo, YAZ_BIB1_SPECIFIED_RESULT_SET_DOES_NOT_EXIST},
        {RT_RangeErr, YAZ_BIB1_PRESENT_REQUEST_OUT_OF_RANGE},
        {INI_FileNotFound, YAZ_BIB1_DATABASE_UNAVAILABLE},
        {RT_OpenInd, YAZ_BIB1_DATABASE_UNAVAILABLE},
        {RT_IndexInputConv, YAZ_BIB1_ILLEGAL_TERM_VALUE_FOR_ATTRIBUTE},
        {RT_WriteTmp, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
        {RT_ReadDoc, YAZ_BIB1_SYSTEM_ERROR_IN_PRESENTING_RECORDS},
        {RT_IllegalSortNr, YAZ_BIB1_CANNOT_SORT_ACCORDING_TO_SEQUENCE},
    };
    for (const auto &c : cases) EXPECT_EQ(Bib1ForResultCode(c.code), c.bib1) << c.code;
}

TEST(Diagnostics, LibraryTextIsTheAdditionalInformation) {
    Diag d = LibraryDiag(CmdFind, ReturnError, P_WrongChar);
    EXPECT_EQ(d.code, YAZ_BIB1_MALFORMED_QUERY);
    EXPECT_EQ(d.addinfo, "The query has a character that is not allowed there. (CmdFind: 39, P_WrongChar, Parser-Fehler)");
    // Any other service result is a failure of the system, not the query.
    EXPECT_EQ(LibraryDiag(CmdFind, IllFunc, 0).code, YAZ_BIB1_PERMANENT_SYSTEM_ERROR);
}

}  // namespace
}  // namespace rt::zserver
