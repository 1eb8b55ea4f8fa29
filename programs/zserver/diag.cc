// diag.cc - the table from the library's result codes to Bib-1 diagnostics.
//
// The rows follow the public table of include/retrieval/retrieval.h. A code
// is mapped to the diagnostic that tells a client what it can do about it:
// a query the engine cannot read is a malformed query, an unknown prefix an
// unsupported use attribute, a damaged or missing database file makes the
// database unavailable, a full temporary store is a temporary system error.
#include "diag.h"

#include <yaz/diagbib1.h>

#include <retrieval/english.h>
#include <retrieval/retrieval.h>
#include <retrieval/utf8.h>

#include <cstring>

namespace rt::zserver {

namespace {

struct Row {
    uint16_t code;
    int bib1;
};

const Row kRows[] = {
    {Okay, 0},
    // Memory and handles: the machine is short of something for now.
    {RT_MemShort, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    {RT_LockErr, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    {RT_ReAllocErr, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    {RT_BufShort, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_HeapShort, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    {RT_NoHandle, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    // Database files that cannot be opened or are not what they claim.
    {RT_FileNotFound, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_FNotOpen, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_IdxMAGIC, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_IdxVersion, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_OpenDoc, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_DBVersion, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_OpenInd, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_OpenAcc, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_OpenSor, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_ReadSor, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_LibNotLoaded, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {RT_FctNotInLib, YAZ_BIB1_DATABASE_UNAVAILABLE},
    // The temporary result store.
    {RT_OpenTmpErr, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    {RT_ReadTmp, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    {RT_RdSeekTmp, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    {RT_WriteTmp, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    {RT_WrSeekTmp, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    {RT_BlkStackErr, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    {RT_BlockNoErr, YAZ_BIB1_TEMPORARY_SYSTEM_ERROR},
    // Damaged index and access files, limits of the database.
    {RT_2ManyDocs, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_DBOvw, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_SBuf2Small, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_PfxBufSize, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_ReadPfx, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_ReadAcc, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_RdSeekPfx, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_RdSeekAcc, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_NoAcc, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_2ManyRecs, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_IllFld, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_IllPara, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_IndexOutputConv, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {RT_NoSelect, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    // Documents that cannot be read or shown.
    {RT_ReadDoc, YAZ_BIB1_SYSTEM_ERROR_IN_PRESENTING_RECORDS},
    {RT_ReadRef, YAZ_BIB1_SYSTEM_ERROR_IN_PRESENTING_RECORDS},
    {RT_RdSeekDoc, YAZ_BIB1_SYSTEM_ERROR_IN_PRESENTING_RECORDS},
    {RT_RdSeekRef, YAZ_BIB1_SYSTEM_ERROR_IN_PRESENTING_RECORDS},
    {RT_DeCompressDoc, YAZ_BIB1_SYSTEM_ERROR_IN_PRESENTING_RECORDS},
    {RT_MaxDocSize, YAZ_BIB1_SYSTEM_ERROR_IN_PRESENTING_RECORDS},
    {RT_FieldOutputConv, YAZ_BIB1_SYSTEM_ERROR_IN_PRESENTING_RECORDS},
    // Search steps, positions and sort files.
    {RT_InvOrderNo, YAZ_BIB1_SPECIFIED_RESULT_SET_DOES_NOT_EXIST},
    {RT_EmptyOrder, YAZ_BIB1_UNSUPP_USE_ATTRIBUTE},
    {RT_RangeErr, YAZ_BIB1_PRESENT_REQUEST_OUT_OF_RANGE},
    {RT_WrongDoc, YAZ_BIB1_PRESENT_REQUEST_OUT_OF_RANGE},
    {RT_FindListErr, YAZ_BIB1_TOO_MANY_RESULT_SETS_CREATED},
    {RT_ResvSteps, YAZ_BIB1_TOO_MANY_RESULT_SETS_CREATED},
    {RT_IllegalSortNr, YAZ_BIB1_CANNOT_SORT_ACCORDING_TO_SEQUENCE},
    {RT_IllegalInvPfx, YAZ_BIB1_UNSUPP_TRUNCATION_ATTRIBUTE},
    // The query parser.
    {P_WrongChar, YAZ_BIB1_MALFORMED_QUERY},
    {P_CloseBrackExp, YAZ_BIB1_MALFORMED_QUERY},
    {P_QuoteExp, YAZ_BIB1_MALFORMED_QUERY},
    {P_NilKey, YAZ_BIB1_MALFORMED_SEARCH_TERM},
    {P_KeyExp, YAZ_BIB1_MALFORMED_SEARCH_TERM},
    {P_StmtEquExp, YAZ_BIB1_ILLEGAL_RESULT_SET_NAME},
    {P_SRefNumMiss, YAZ_BIB1_ILLEGAL_RESULT_SET_NAME},
    {P_SRefNum2Big, YAZ_BIB1_ILLEGAL_RESULT_SET_NAME},
    {P_SRefNumErr, YAZ_BIB1_ILLEGAL_RESULT_SET_NAME},
    {P_NoLegalPfx, YAZ_BIB1_UNSUPP_USE_ATTRIBUTE},
    {P_ToSecKeyMiss, YAZ_BIB1_MALFORMED_SEARCH_TERM},
    {P_ErrInExpr, YAZ_BIB1_MALFORMED_SEARCH_TERM},
    {P_2ManyExpr, YAZ_BIB1_TOO_MANY_BOOLEAN_OPERATORS},
    {P_TruncLess, YAZ_BIB1_UNSUPP_ATTRIBUTE_COMBI},
    {P_TruncGreater, YAZ_BIB1_UNSUPP_ATTRIBUTE_COMBI},
    {P_TruncGreaterEqu, YAZ_BIB1_UNSUPP_ATTRIBUTE_COMBI},
    {P_TruncLessEqu, YAZ_BIB1_UNSUPP_ATTRIBUTE_COMBI},
    {P_NoResolve, YAZ_BIB1_MALFORMED_QUERY},
    {P_WhatRelation, YAZ_BIB1_UNSUPP_RELATION_ATTRIBUTE},
    {P_WhatType, YAZ_BIB1_MALFORMED_QUERY},
    {P_FullBuf, YAZ_BIB1_TOO_MANY_CHARS_IN_SEARCH_STATEMENT},
    {P_EmptyBuf, YAZ_BIB1_MALFORMED_QUERY},
    {P_ErrBuf, YAZ_BIB1_MALFORMED_QUERY},
    // Typed prefixes: the plug-in refused the term (ES=maybe, SZ=3000000000).
    {RT_FieldInputConv, YAZ_BIB1_ILLEGAL_TERM_VALUE_FOR_ATTRIBUTE},
    {RT_IndexInputConv, YAZ_BIB1_ILLEGAL_TERM_VALUE_FOR_ATTRIBUTE},
    // The database INI file.
    {INI_FileNotFound, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_EOF, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_ConvNeg, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_Conv2Big, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_Skip2Small, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_FNameExp, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_QuoteMiss, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_ConvErr, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_NoCharTok, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_IdxOvw, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_FldExp, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_FldOvw, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_FldUnfw, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_FldDup, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_FldEnum, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_PfxExp, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_PfxOvw, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_PfxUnfw, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_NotEnoughPfx, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_PfxDup, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_PfxWrongCnt, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_BasPfxOvw, YAZ_BIB1_DATABASE_UNAVAILABLE},
    {INI_BrowExp, YAZ_BIB1_DATABASE_UNAVAILABLE},
    // Host communication (service 4); the server never reaches them, they
    // are system errors if it ever did.
    {EBB_NotFound, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {EBB_BYE, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {SEC_Alloc, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {SEC_IllData, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {XM_ConnectErr, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {XM_NoMem, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {COPY_NoSource, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {COPY_ReadError, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {COPY_NoDestination, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {COPY_ReceivedData, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {COPY_SendedData, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
    {COPY_WriteError, YAZ_BIB1_PERMANENT_SYSTEM_ERROR},
};

}  // namespace

int Bib1ForResultCode(uint16_t functionCode) {
    for (const Row &row : kRows)
        if (row.code == functionCode) return row.bib1;
    return YAZ_BIB1_UNSPECIFIED_ERROR;
}

Diag RecordTooLarge(uint64_t bytes, uint32_t limit) {
    return MakeDiag(YAZ_BIB1_RECORD_EXCEEDS_MAXIMUM_RECORD_SIZE,
                    "the record has " + std::to_string(bytes) + " bytes, the limit is " + std::to_string(limit));
}

Diag LibraryDiag(uint16_t operation, uint32_t serviceResult, uint16_t functionCode) {
    Diag d;
    if (serviceResult == ReturnError)
        d.code = Bib1ForResultCode(functionCode);
    else
        d.code = YAZ_BIB1_PERMANENT_SYSTEM_ERROR;
    if (d.code == 0) d.code = YAZ_BIB1_UNSPECIFIED_ERROR;
    // The library's line (name and German text, in its 8-bit set, ANSI;
    // the protocols carry UTF-8) after the code's English sentence.
    const char *text = GetVerboseError(operation, static_cast<int>(serviceResult), functionCode, 1);
    size_t n = std::strlen(text);
    std::string line(3 * n + 1, '\0');
    line.resize(RTCharSetToUtf8(1, text, n, line.data(), line.size()));
    if (serviceResult == ReturnError)
        d.addinfo = std::string(RTEnglishText(functionCode)) + " (" + line + ")";
    else
        d.addinfo = line;
    return d;
}

}  // namespace rt::zserver
