/*
 * retrieval.h - the public C interface of the retrieval library.
 *
 * Every service of the library is reached through RTFunction(service,
 * operation, ParmStruct*). The parameter block carries all arguments and
 * results; us[0] holds the function result code of the operation and the
 * return value of RTFunction is the service result.
 *
 * This header is plain C and may be included from C and C++ programs. How a
 * program uses it, operation by operation, with complete examples, is
 * described in docs/library.md.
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

/* Operation numbers of the retrieval service (service 3); service 4 takes the
 * same numbers. The comment of each names the section of the guide
 * docs/library.md that lists the fields it reads and writes, the buffers it
 * needs and its result codes. */
enum {
    IllCmd = 0, /* Operations without a function */
    CmdInit = 1, /* The life of a client */
    CmdExit = 2, /* The life of a client */
    CmdFind = 3, /* Searching and steps */
    CmdFindNew = 4, /* Operations without a function */
    CmdFindPfx = 5, /* Searching and steps */
    CmdDisplay0 = 6, /* Index display */
    CmdDisplay1 = 7, /* Index display */
    CmdShow = 8, /* Documents */
    CmdShowPrep0 = 9, /* Documents */
    CmdShowPrep1 = 10, /* Documents */
    CmdInitAuswahl = 11, /* Selection and marks */
    CmdCopyAuswahl = 12, /* Selection and marks */
    CmdCopyMarkiert = 13, /* Selection and marks */
    CmdClrMarkiert = 14, /* Selection and marks */
    CmdCountAuswahl = 15, /* Selection and marks */
    CmdCountMarkiert = 16, /* Selection and marks */
    CmdIstMarkiert = 17, /* Selection and marks */
    CmdClrMark = 18, /* Selection and marks */
    CmdSetMark = 19, /* Selection and marks */
    CmdLoadEntry = 20, /* Selection and marks */
    CmdShowSelPrep0 = 21, /* Selection and marks */
    CmdFindString = 22, /* Operations without a function */
    CmdDeleteAll = 23, /* Searching and steps */
    CmdDisplayFields = 24, /* Operations without a function */
    CmdDisplayAspects = 25, /* Operations without a function */
    CmdDisplayMatch1 = 26, /* Operations without a function */
    CmdDisplayQueries = 27, /* Operations without a function */
    CmdDeleteQueries = 28, /* Operations without a function */
    CmdGetQueryCnt = 29, /* Operations without a function */
    CmdGetDocCnt = 30, /* Operations without a function */
    CmdGetDocNo = 31, /* Operations without a function */
    CmdStartup = 32, /* Operations without a function */
    CmdGetPPS = 33, /* Settings and profiles */
    CmdSetReservedSteps = 34, /* Operations without a function */
    CmdGetPPSDB = 35, /* Settings and profiles */
    CmdFileToHost = 36, /* Service 4: a database on a host */
    CmdFileFromHost = 37, /* Service 4: a database on a host */
    CmdSendBlocks = 38, /* Service 4: a database on a host */
    CmdSetCancelFct = 39, /* Service 4: a database on a host */
    CmdSetWriteFct = 40, /* Service 4: a database on a host */
    CmdDebug = 41, /* Operations without a function */
    CmdXInit = 42, /* The life of a client */
    CmdStdCancelFct = 43, /* Settings and profiles */
    CmdWritePPS = 44, /* Settings and profiles */
    CmdWritePPSDB = 45, /* Settings and profiles */
    CmdGetNextDocNR = 46, /* Settings and profiles */
    CmdLoadEntries = 47, /* Selection and marks */
    CmdShowSelLines = 48, /* Selection and marks */
    CmdShowLines = 49, /* Documents */
    CmdFindInit1 = 50, /* Searching and steps */
    CmdFindInit2 = 51, /* Searching and steps */
    CmdReceiveBlocks = 52, /* Operations without a function */
    CmdChar2DblChar = 53, /* Index display */
    CmdDblChar2Char = 54, /* Index display */
    CmdGetFileInfo = 55, /* Settings and profiles */
    CmdInitPSW = 56, /* The life of a client */
    CmdXInitPSW = 57, /* The life of a client */
    CmdNewPSW = 58, /* Operations without a function */
    CmdVersion = 59, /* The life of a client */
    CmdDBInfo = 60, /* Database information */
    CmdOpenQVRT = 61, /* Operations without a function */
    CmdCloseQVRT = 62, /* Operations without a function */
    CmdSetFileFct = 63, /* Service 4: a database on a host */
    CmdGetErrorStr1 = 64, /* Results and result codes */
    CmdGetErrorStr2 = 65, /* Results and result codes */
    CmdGetErrorStr3 = 66, /* Results and result codes */
    CmdGetErrorStr4 = 67, /* Results and result codes */
    CmdOpenDBFiles = 68, /* The life of a client */
    CmdCloseDBFiles = 69, /* The life of a client */
    CmdFindDef = 70, /* Searching and steps */
    CmdFindPfxDef = 71, /* Searching and steps */
    CmdGetDocNr = 73, /* Searching and steps */
    CmdGetDocNrs = 74, /* Searching and steps */
    CmdShowByDocNr = 75, /* Documents */
    CmdDispAbsEntries = 76, /* Index display */
    CmdShowChoicePrep0 = 77, /* Selection and marks */
    CmdShowChoiceLines = 78, /* Selection and marks */
    CmdGetLogicalStr = 79, /* Searching and steps */
    CmdSetLogicalStr = 80, /* Searching and steps */
    CmdGetAnsiOEMChars = 81, /* Character sets */
    CmdSetAnsiOEMChars = 82, /* Character sets */
    CmdSetRefBuffer = 83, /* Documents */
    CmdSetSortNr = 84, /* Documents */
    CmdEnableDBChars = 85, /* Character sets */
    CmdShowUnformatted = 86, /* Documents */
    CmdShowFormatted = 87, /* Documents */
    CmdGetAutoOperator = 88, /* Searching and steps */
    CmdSetAutoOperator = 89, /* Searching and steps */
    CmdLastCmd = 90 /* Operations without a function */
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
