/*
 * retrieval.h - the public C interface of the retrieval library.
 *
 * Every service of the library is reached through RTFunction(service,
 * operation, ParmStruct*). The parameter block carries all arguments and
 * results; us[0] holds the function result code of the operation and the
 * return value of RTFunction is the service result.
 *
 * This header is plain C and may be included from C and C++ programs.
 */
#ifndef RETRIEVAL_RETRIEVAL_H
#define RETRIEVAL_RETRIEVAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The parameter block: eight pointers, eight 16-bit and eight 32-bit values. */
typedef struct ParmStruct {
    void *ptr[8];
    uint16_t us[8];
    uint32_t ul[8];
} ParmStruct;

/* Service numbers. */
enum {
    RT_SERVICE_RETRIEVAL = 3,
    RT_SERVICE_ONLINE = 4
};

/* Service results returned by RTFunction. */
enum {
    RT_NoError = 0,
    IllService = 1,
    IllFunc = 2,
    ReturnError = 3,
    CommunicationError = 4,
    ScriptError = 5,
    ScriptErrorX = 6,
    UserCanceld = 7,
    UnknownError = 8
};

/* Function result codes left in us[0]. */
enum {
    Okay = 0,
    RT_MemShort = 1,
    RT_LockErr = 2,
    RT_ReAllocErr = 3,
    RT_BufShort = 4,
    RT_HeapShort = 5,
    RT_FileNotFound = 6,
    RT_FNotOpen = 7,
    RT_OpenTmpErr = 8,
    RT_IdxMAGIC = 9,
    RT_IdxVersion = 10,
    RT_2ManyDocs = 11,
    RT_DBOvw = 12,
    RT_SBuf2Small = 13,
    RT_PfxBufSize = 14,
    RT_NoSelect = 15,
    RT_ReadTmp = 16,
    RT_ReadPfx = 17,
    RT_ReadAcc = 18,
    RT_ReadDoc = 19,
    RT_ReadRef = 20,
    RT_RdSeekTmp = 21,
    RT_RdSeekPfx = 22,
    RT_RdSeekAcc = 23,
    RT_RdSeekDoc = 24,
    RT_RdSeekRef = 25,
    RT_WriteTmp = 26,
    RT_WrSeekTmp = 27,
    RT_BlkStackErr = 28,
    RT_BlockNoErr = 29,
    RT_InvOrderNo = 30,
    RT_EmptyOrder = 31,
    RT_RangeErr = 32,
    RT_FindListErr = 33,
    RT_WrongDoc = 34,
    RT_NoAcc = 35,
    RT_2ManyRecs = 36,
    RT_IllFld = 37,
    RT_ResvSteps = 38,
    P_WrongChar = 39,
    P_CloseBrackExp = 40,
    P_QuoteExp = 41,
    P_NilKey = 42,
    P_KeyExp = 43,
    P_StmtEquExp = 44,
    P_SRefNumMiss = 45,
    P_SRefNum2Big = 46,
    P_SRefNumErr = 47,
    P_NoLegalPfx = 48,
    P_ToSecKeyMiss = 49,
    P_ErrInExpr = 50,
    P_2ManyExpr = 51,
    P_TruncLess = 52,
    P_TruncGreater = 53,
    P_TruncGreaterEqu = 54,
    P_TruncLessEqu = 55,
    P_NoResolve = 56,
    P_WhatRelation = 57,
    P_WhatType = 58,
    P_FullBuf = 59,
    P_EmptyBuf = 60,
    P_ErrBuf = 61,
    INI_FileNotFound = 62,
    INI_EOF = 63,
    INI_ConvNeg = 64,
    INI_Conv2Big = 65,
    INI_Skip2Small = 66,
    INI_FNameExp = 67,
    INI_QuoteMiss = 68,
    INI_ConvErr = 69,
    INI_NoCharTok = 70,
    INI_IdxOvw = 71,
    INI_FldExp = 72,
    INI_FldOvw = 73,
    INI_FldUnfw = 74,
    INI_FldDup = 75,
    INI_FldEnum = 76,
    INI_PfxExp = 77,
    INI_PfxOvw = 78,
    INI_PfxUnfw = 79,
    INI_NotEnoughPfx = 80,
    INI_PfxDup = 81,
    INI_PfxWrongCnt = 82,
    INI_BasPfxOvw = 83,
    INI_BrowExp = 84,
    EBB_NotFound = 85,
    EBB_BYE = 86,
    SEC_Alloc = 87,
    SEC_IllData = 88,
    XM_ConnectErr = 89,
    XM_NoMem = 90,
    COPY_NoSource = 91,
    COPY_ReadError = 92,
    COPY_NoDestination = 93,
    COPY_ReceivedData = 94,
    COPY_SendedData = 95,
    COPY_WriteError = 96,
    RT_NoHandle = 100,
    RT_IllPara = 101,
    RT_IllegalSortNr = 103,
    RT_IllegalInvPfx = 104,
    RT_OpenDoc = 105,
    RT_DBVersion = 106,
    RT_OpenInd = 107,
    RT_OpenAcc = 108,
    RT_OpenSor = 109,
    RT_ReadSor = 110,
    RT_LibNotLoaded = 111,
    RT_FctNotInLib = 112,
    RT_FieldOutputConv = 113,
    RT_FieldInputConv = 114,
    RT_IndexOutputConv = 115,
    RT_IndexInputConv = 116,
    RT_MaxDocSize = 117,
    RT_DeCompressDoc = 118,
    MAXERR = 119
};

/* Operation numbers of the retrieval service (service 3). */
enum {
    IllCmd = 0,
    CmdInit = 1,
    CmdExit = 2,
    CmdFind = 3,
    CmdFindNew = 4,
    CmdFindPfx = 5,
    CmdDisplay0 = 6,
    CmdDisplay1 = 7,
    CmdShow = 8,
    CmdShowPrep0 = 9,
    CmdShowPrep1 = 10,
    CmdInitAuswahl = 11,
    CmdCopyAuswahl = 12,
    CmdCopyMarkiert = 13,
    CmdClrMarkiert = 14,
    CmdCountAuswahl = 15,
    CmdCountMarkiert = 16,
    CmdIstMarkiert = 17,
    CmdClrMark = 18,
    CmdSetMark = 19,
    CmdLoadEntry = 20,
    CmdShowSelPrep0 = 21,
    CmdFindString = 22,
    CmdDeleteAll = 23,
    CmdDisplayFields = 24,
    CmdDisplayAspects = 25,
    CmdDisplayMatch1 = 26,
    CmdDisplayQueries = 27,
    CmdDeleteQueries = 28,
    CmdGetQueryCnt = 29,
    CmdGetDocCnt = 30,
    CmdGetDocNo = 31,
    CmdStartup = 32,
    CmdGetPPS = 33,
    CmdSetReservedSteps = 34,
    CmdGetPPSDB = 35,
    CmdFileToHost = 36,
    CmdFileFromHost = 37,
    CmdSendBlocks = 38,
    CmdSetCancelFct = 39,
    CmdSetWriteFct = 40,
    CmdDebug = 41,
    CmdXInit = 42,
    CmdStdCancelFct = 43,
    CmdWritePPS = 44,
    CmdWritePPSDB = 45,
    CmdGetNextDocNR = 46,
    CmdLoadEntries = 47,
    CmdShowSelLines = 48,
    CmdShowLines = 49,
    CmdFindInit1 = 50,
    CmdFindInit2 = 51,
    CmdReceiveBlocks = 52,
    CmdChar2DblChar = 53,
    CmdDblChar2Char = 54,
    CmdGetFileInfo = 55,
    CmdInitPSW = 56,
    CmdXInitPSW = 57,
    CmdNewPSW = 58,
    CmdVersion = 59,
    CmdDBInfo = 60,
    CmdOpenQVRT = 61,
    CmdCloseQVRT = 62,
    CmdSetFileFct = 63,
    CmdGetErrorStr1 = 64,
    CmdGetErrorStr2 = 65,
    CmdGetErrorStr3 = 66,
    CmdGetErrorStr4 = 67,
    CmdOpenDBFiles = 68,
    CmdCloseDBFiles = 69,
    CmdFindDef = 70,
    CmdFindPfxDef = 71,
    CmdGetDocNr = 73,
    CmdGetDocNrs = 74,
    CmdShowByDocNr = 75,
    CmdDispAbsEntries = 76,
    CmdShowChoicePrep0 = 77,
    CmdShowChoiceLines = 78,
    CmdGetLogicalStr = 79,
    CmdSetLogicalStr = 80,
    CmdGetAnsiOEMChars = 81,
    CmdSetAnsiOEMChars = 82,
    CmdSetRefBuffer = 83,
    CmdSetSortNr = 84,
    CmdEnableDBChars = 85,
    CmdShowUnformatted = 86,
    CmdShowFormatted = 87,
    CmdGetAutoOperator = 88,
    CmdSetAutoOperator = 89,
    CmdLastCmd = 90
};

/* The entry point: service result; the operation's result is in block->us[0].
 * A null block is answered with 2 (IllFunc) by the retrieval service. */
uint32_t RTFunction(uint16_t service, uint16_t operation, ParmStruct *block);

/* Writes a readable dump of a block to standard output (title may be null). */
void DumpParmStruct(const char *title, const ParmStruct *block);

/* Clears all 24 fields of a block. */
void ResetPS(ParmStruct *block);

/* One complete error line for an operation and its two results, in a static
 * buffer that the next call overwrites. */
const char *GetVerboseError(int operation, int serviceResult, int functionCode, int longText);

/* Call-back hooks: cancel test, progress report, message line (null removes). */
typedef int (*RTCancelFunction)(void);
typedef void (*RTFileTransFunction)(uint32_t total, uint32_t done);
typedef void (*RTWriteStringFunction)(const char *text);
void SetCancelFunction(RTCancelFunction fn);
void SetFileTransFunction(RTFileTransFunction fn);
void SetWriteStringFunction(RTWriteStringFunction fn);

#ifdef __cplusplus
}
#endif

#endif /* RETRIEVAL_RETRIEVAL_H */
