// errortexts.cc - the constant tables of result-code and operation names and
// the four lookups over them.
//
// Each lookup first forms its text in a 68-byte working buffer (so a fallback
// text is always bounded) and then copies it with its zero byte into the
// caller's destination, which must hold kErrorTextSize bytes or at least the
// text plus one byte.
#include "service/errortexts.h"

#include <cstdio>
#include <cstring>

namespace rt {
namespace {

// Names of the service results 0 to 7, indexed by the result number and copied verbatim by
// RTErrorStrCpy. For example, 7 gives "User Canceld" and 3 gives "ReturnError".
constexpr const char *kServiceNames[] = {
    "RT No Error",        "IllService",   "IllFunc",      "ReturnError", "CommunicationError",
    "ScriptError",        "ScriptErrorX", "User Canceld",
};

// Function result codes 0 to 118. The reserved codes 97, 98, 99 and 102 are
// returned by no operation; they carry a neutral name and text.
constexpr const char *kFctNames[] = {
    "Okay",  // 0
    "RT_MemShort",  // 1
    "RT_LockErr",  // 2
    "RT_ReAllocErr",  // 3
    "RT_BufShort",  // 4
    "RT_HeapShort",  // 5
    "RT_FileNotFound",  // 6
    "RT_FNotOpen",  // 7
    "RT_OpenTmpErr",  // 8
    "RT_IdxMAGIC",  // 9
    "RT_IdxVersion",  // 10
    "RT_2ManyDocs",  // 11
    "RT_DBOvw",  // 12
    "RT_SBuf2Small",  // 13
    "RT_PfxBufSize",  // 14
    "RT_NoSelect",  // 15
    "RT_ReadTmp",  // 16
    "RT_ReadPfx",  // 17
    "RT_ReadAcc",  // 18
    "RT_ReadDoc",  // 19
    "RT_ReadRef",  // 20
    "RT_RdSeekTmp",  // 21
    "RT_RdSeekPfx",  // 22
    "RT_RdSeekAcc",  // 23
    "RT_RdSeekDoc",  // 24
    "RT_RdSeekRef",  // 25
    "RT_WriteTmp",  // 26
    "RT_WrSeekTmp",  // 27
    "RT_BlkStackErr",  // 28
    "RT_BlockNoErr",  // 29
    "RT_InvOrderNo",  // 30
    "RT_EmptyOrder",  // 31
    "RT_RangeErr",  // 32
    "RT_FindListErr",  // 33
    "RT_WrongDoc",  // 34
    "RT_NoAcc",  // 35
    "RT_2ManyRecs",  // 36
    "RT_IllFld",  // 37
    "RT_ResvSteps",  // 38
    "P_WrongChar",  // 39
    "P_CloseBrackExp",  // 40
    "P_QuoteExp",  // 41
    "P_NilKey",  // 42
    "P_KeyExp",  // 43
    "P_StmtEquExp",  // 44
    "P_SRefNumMiss",  // 45
    "P_SRefNum2Big",  // 46
    "P_SRefNumErr",  // 47
    "P_NoLegalPfx",  // 48
    "P_ToSecKeyMiss",  // 49
    "P_ErrInExpr",  // 50
    "P_2ManyExpr",  // 51
    "P_TruncLess",  // 52
    "P_TruncGreater",  // 53
    "P_TruncGreaterEqu",  // 54
    "P_TruncLessEqu",  // 55
    "P_NoResolve",  // 56
    "P_WhatRelation",  // 57
    "P_WhatType",  // 58
    "P_FullBuf",  // 59
    "P_EmptyBuf",  // 60
    "P_ErrBuf",  // 61
    "INI_FileNotFound",  // 62
    "INI_EOF",  // 63
    "INI_ConvNeg",  // 64
    "INI_Conv2Big",  // 65
    "INI_Skip2Small",  // 66
    "INI_FNameExp",  // 67
    "INI_QuoteMiss",  // 68
    "INI_ConvErr",  // 69
    "INI_NoCharTok",  // 70
    "INI_IdxOvw",  // 71
    "INI_FldExp",  // 72
    "INI_FldOvw",  // 73
    "INI_FldUnfw",  // 74
    "INI_FldDup",  // 75
    "INI_FldEnum",  // 76
    "INI_PfxExp",  // 77
    "INI_PfxOvw",  // 78
    "INI_PfxUnfw",  // 79
    "INI_NotEnoughPfx",  // 80
    "INI_PfxDup",  // 81
    "INI_PfxWrongCnt",  // 82
    "INI_BasPfxOvw",  // 83
    "INI_BrowExp",  // 84
    "EBB_NotFound",  // 85
    "EBB_BYE",  // 86
    "SEC_Alloc",  // 87
    "SEC_IllData",  // 88
    "XM_ConnectErr",  // 89
    "XM_NoMem",  // 90
    "COPY_NoSource",  // 91
    "COPY_ReadError",  // 92
    "COPY_NoDestination",  // 93
    "COPY_ReceivedData",  // 94
    "COPY_SendedData",  // 95
    "COPY_WriteError",  // 96
    "RT_Reserved",  // 97
    "RT_Reserved",  // 98
    "RT_Reserved",  // 99
    "RT_NoHandle",  // 100
    "RT_IllPara",  // 101
    "RT_Reserved",  // 102
    "RT_IllegalSortNr",  // 103
    "RT_IllegalInvPfx",  // 104
    "RT_OpenDoc",  // 105
    "RT_DBVersion",  // 106
    "RT_OpenInd",  // 107
    "RT_OpenAcc",  // 108
    "RT_OpenSor",  // 109
    "RT_ReadSor",  // 110
    "RT_LibNotLoaded",  // 111
    "RT_FctNotInLib",  // 112
    "RT_FieldOutputConv",  // 113
    "RT_FieldInputConv",  // 114
    "RT_IndexOutputConv",  // 115
    "RT_IndexInputConv",  // 116
    "RT_MaxDocSize",  // 117
    "RT_DeCompressDoc",  // 118
};

// German descriptions that run parallel to kFctNames. The entry at each index describes the code
// named at the same index there. For example, 32 is RT_RangeErr here and also the code
// TSRGetAbsIndex returns for a line past the prefix. Umlauts are written as ae, oe and ue, so each
// text is plain ASCII. RTFctStrLCpy reads from this table, bounded by kFctCount.
constexpr const char *kFctTexts[] = {
    "Kein Fehler",  // 0
    "Zu wenig Speicher",  // 1
    "GlobalLock() - Fehler",  // 2
    "GlobalReAlloc() - Fehler",  // 3
    "Zu wenig Buffer",  // 4
    "String-Heap voll",  // 5
    "Datei nicht gefunden",  // 6
    "Datei nicht geoeffnet",  // 7
    "Tmp-Datei nicht zu oeffnen",  // 8
    "Im Indexheader fehlt die MAGIC-Kennung",  // 9
    "Die Index-Version wird NICHT unterstuetzt",  // 10
    "Zu viele Dokumente in der DB",  // 11
    "Es gibt nicht so viele DBs in dem Pool",  // 12
    "Showbuffer zu klein",  // 13
    "Praefix-Buffer zu klein",  // 14
    "Kein Select vorhanden",  // 15
    "Fehler beim Lesen aus Tmp-Datei",  // 16
    "Fehler beim Lesen aus Praefix-Datei",  // 17
    "Fehler beim Lesen aus ACC-Datei",  // 18
    "Fehler beim Lesen aus Doc-Datei",  // 19
    "Fehler beim Lesen aus Ref-Datei",  // 20
    "Positionierungsfehler beim Lesen aus Tmp-Datei",  // 21
    "Positionierungsfehler beim Lesen aus Praefix-Datei",  // 22
    "Positionierungsfehler beim Lesen aus ACC-Datei",  // 23
    "Positionierungsfehler beim Lesen aus DOC-Datei",  // 24
    "Positionierungsfehler beim Lesen aus REF-Datei",  // 25
    "Fehler beim Schreiben in Tmp-Datei",  // 26
    "Positionierungsfehler beim Schreiben in Tmp-Datei",  // 27
    "Der Blockstack hat keinen Eintrag frei",  // 28
    "Ungueltige Blocknr bei PageAccBufIn angegeben",  // 29
    "Die Anfrage ist nicht gespeichert",  // 30
    "Die Anfrage hatte ein leeres Ergebnis",  // 31
    "Der angegebene Bereich ist falsch",  // 32
    "Fehler in Find-Liste",  // 33
    "Die Dokumentennummer ist falsch",  // 34
    "Der Praefix hat keine ACC-Liste",  // 35
    "Zu viele Eintraege angefordert",  // 36
    "Feldnummer zu gross",  // 37
    "Reservierter Suchschritt-Bereich zu gross",  // 38
    "Parser-Fehler",  // 39
    "Klammer zu erwartet",  // 40
    "Anfuehrungszeichen erwartet",  // 41
    "Schluessel hat die Laenge Null",  // 42
    "Schluessel erwartet",  // 43
    "Gleichheitszeichen bei STATEMENT erwartet",  // 44
    "Suchschrit-Nummer fehlt",  // 45
    "Zahl zu gross bei Suchschritt-Angabe",  // 46
    "Fehler in Zahl bei Suschschritt-Angabe",  // 47
    "Kein zulaessiger Praefix",  // 48
    "Zweiter Schluessel bei Bereich-Suche fehlt",  // 49
    "Fehler in Ausdruck (nach Relation)",  // 50
    "Zu viele (Unter-)Ausdruecke",  // 51
    "Der String bei KLEINER ungueltig",  // 52
    "Der String bei GROESSER ungueltig",  // 53
    "Der String bei GROESSER/GLEICH ungueltig",  // 54
    "Der String bei KLEINER/GLEICH ungueltig",  // 55
    "Der Suchausdruck kann nicht aufgeloest werden",  // 56
    "Unbekannte Relation",  // 57
    "Unbekannter Suchausdruck",  // 58
    "Alle Dokumente sind in Trefferliste",  // 59
    "Kein Dokument ist in Trefferliste",  // 60
    "Fehler beim Ermitteln der Trefferliste",  // 61
    "INI-Datei nicht gefunden",  // 62
    "Vorzeitiges Ende der INI-Datei",  // 63
    "Negative Konvertierung",  // 64
    "Konvertierungsnummer zu gross",  // 65
    "Eingemischte Feldlaenge kleiner als Null",  // 66
    "Dateiname erwartet",  // 67
    "Anfuehrungszeichen in der INI-Datei erwartet",  // 68
    "Zahl in der INI-Datei erwartet",  // 69
    "Zeichen in der INI-Datei erwartet",  // 70
    "Zu viele Indizes",  // 71
    "Feldangabe erwartet",  // 72
    "Zu grosse Feld-Angabe",  // 73
    "Feld <= Null ist unzulaessig",  // 74
    "Feldnummer doppelt belegt",  // 75
    "Luecke in Feld-Definition",  // 76
    "Praefixangabe erwartet",  // 77
    "Zu grosse Praefixangabe",  // 78
    "Praefix <= Null ist unzulaessig",  // 79
    "Groesste Praefixnummer falsch",  // 80
    "Praefixnummer doppelt belegt",  // 81
    "Ungleiche Praefixanzahl in INI-Datei und IDX-Datei",  // 82
    "Falscher Basic-Praefix",  // 83
    "Browse-Angabe erwartet",  // 84
    "EBB-Fehler: Gesuchten Eintrag nicht gefunden",  // 85
    "EBB mit BYE verlassen",  // 86
    "SECTION- u. FIELDLST-Fehler: Zu wenig Speicher",  // 87
    "Illegales Format in INI-Datei",  // 88
    "Kommunikationsfehler zwischen PC und Host",  // 89
    "Zu wenig Speicher bei Datenkommunikation",  // 90
    "Quell-Datei nicht gefunden",  // 91
    "Fehler beim Lesen der Quell-Datei",  // 92
    "Fehler beim Oeffnen/Anlegen der Ziel-Datei",  // 93
    "Fehler beim Empfang eines Blocks",  // 94
    "Fehler beim Senden der Antwort auf eine Block",  // 95
    "Fehler beim Schreiben der Ziel-Datei",  // 96
    "Reservierter Fehlercode",  // 97
    "Reservierter Fehlercode",  // 98
    "Reservierter Fehlercode",  // 99
    "Kein Handle fuer DB mehr frei",  // 100
    "Falsche Parameter fuer RTFunction",  // 101
    "Reservierter Fehlercode",  // 102
    "Ungueltige Sortierung angegeben",  // 103
    "Ungueltiger inverser Praefix angegeben",  // 104
    "Die Dokumentendatei konnte nicht geoeffmet werden",  // 105
    "Unbekannte Datenbank-Version",  // 106
    "Die Indexdatei konnte nicht geoeffmet werden",  // 107
    "Die ACC-Datei konnte nicht geoeffmet werden",  // 108
    "Die Sortier-Datei konnte nicht geoeffmet werden",  // 109
    "Fehler beim Lesen aus Sortier-Datei",  // 110
    "Fehler beim Laden einer Konvertierungs-Library",  // 111
    "Funktion nicht in Konvertierungs-Library",  // 112
    "Fehler bei einer Feld-Ausgabe-Konvertierung",  // 113
    "Fehler bei einer Feld-Eingabe-Konvertierung",  // 114
    "Fehler bei einer Index-Ausgabe-Konvertierung",  // 115
    "Fehler bei einer Index-Eingabe-Konvertierung",  // 116
    "Maximale Dokumentengroesse ueberschritten",  // 117
    "Fehler beim Dekomprimieren",  // 118
};

// Retrieval operations 0 to 89; 72 is reserved.
constexpr const char *kCmdNames[] = {
    "IllCmd",  // 0
    "CmdInit",  // 1
    "CmdExit",  // 2
    "CmdFind",  // 3
    "CmdFindNew",  // 4
    "CmdFindPfx",  // 5
    "CmdDisplay0",  // 6
    "CmdDisplay1",  // 7
    "CmdShow",  // 8
    "CmdShowPrep0",  // 9
    "CmdShowPrep1",  // 10
    "CmdInitAuswahl",  // 11
    "CmdCopyAuswahl",  // 12
    "CmdCopyMarkiert",  // 13
    "CmdClrMarkiert",  // 14
    "CmdCountAuswahl",  // 15
    "CmdCountMarkiert",  // 16
    "CmdIstMarkiert",  // 17
    "CmdClrMark",  // 18
    "CmdSetMark",  // 19
    "CmdLoadEntry",  // 20
    "CmdShowSelPrep0",  // 21
    "CmdFindString",  // 22
    "CmdDeleteAll",  // 23
    "CmdDisplayFields",  // 24
    "CmdDisplayAspects",  // 25
    "CmdDisplayMatch1",  // 26
    "CmdDisplayQueries",  // 27
    "CmdDeleteQueries",  // 28
    "CmdGetQueryCnt",  // 29
    "CmdGetDocCnt",  // 30
    "CmdGetDocNo",  // 31
    "CmdStartup",  // 32
    "CmdGetPPS",  // 33
    "CmdSetReservedSteps",  // 34
    "CmdGetPPSDB",  // 35
    "CmdFileToHost",  // 36
    "CmdFileFromHost",  // 37
    "CmdSendBlocks",  // 38
    "CmdSetCancelFct",  // 39
    "CmdSetWriteFct",  // 40
    "CmdDebug",  // 41
    "CmdXInit",  // 42
    "CmdStdCancelFct",  // 43
    "CmdWritePPS",  // 44
    "CmdWritePPSDB",  // 45
    "CmdGetNextDocNR",  // 46
    "CmdLoadEntries",  // 47
    "CmdShowSelLines",  // 48
    "CmdShowLines",  // 49
    "CmdFindInit1",  // 50
    "CmdFindInit2",  // 51
    "CmdReceiveBlocks",  // 52
    "CmdChar2DblChar",  // 53
    "CmdDblChar2Char",  // 54
    "CmdGetFileInfo",  // 55
    "CmdInitPSW",  // 56
    "CmdXInitPSW",  // 57
    "CmdNewPSW",  // 58
    "CmdVersion",  // 59
    "CmdDBInfo",  // 60
    "CmdOpenQVRT",  // 61
    "CmdCloseQVRT",  // 62
    "CmdSetFileFct",  // 63
    "CmdGetErrorStr1",  // 64
    "CmdGetErrorStr2",  // 65
    "CmdGetErrorStr3",  // 66
    "CmdGetErrorStr4",  // 67
    "CmdOpenDBFiles",  // 68
    "CmdCloseDBFiles",  // 69
    "CmdFindDef",  // 70
    "CmdFindPfxDef",  // 71
    "CmdReserved",  // 72
    "CmdGetDocNr",  // 73
    "CmdGetDocNrs",  // 74
    "CmdShowByDocNr",  // 75
    "CmdDispAbsEntries",  // 76
    "CmdShowChoicePrep0",  // 77
    "CmdShowChoiceLines",  // 78
    "CmdGetLogicalStr",  // 79
    "CmdSetLogicalStr",  // 80
    "CmdGetAnsiOEMChars",  // 81
    "CmdSetAnsiOEMChars",  // 82
    "CmdSetRefBuffer",  // 83
    "CmdSetSortNr",  // 84
    "CmdEnableDBChars",  // 85
    "CmdShowUnformatted",  // 86
    "CmdShowFormatted",  // 87
    "CmdGetAutoOperator",  // 88
    "CmdSetAutoOperator",  // 89
};

// The counts are derived from the tables themselves, so each lookup's bound follows its table's
// true length. kFctCount serves both kFctNames and kFctTexts.
constexpr uint16_t kServiceCount = sizeof(kServiceNames) / sizeof(kServiceNames[0]);
constexpr uint16_t kFctCount = sizeof(kFctNames) / sizeof(kFctNames[0]);
constexpr uint16_t kCmdCount = sizeof(kCmdNames) / sizeof(kCmdNames[0]);
// Fixes the sizes at 8, 119 and 90. Adding or removing an entry stops compilation until this line
// changes, which keeps the fallback boundaries described in errortexts.h in step with the tables.
static_assert(kServiceCount == 8 && kFctCount == 119 && kCmdCount == 90);
// kFctTexts must be exactly as long as kFctNames, since both are indexed by the same code and
// bounded by kFctCount. A shorter kFctTexts would otherwise let RTFctStrLCpy index past its end
// for the last codes.
static_assert(sizeof(kFctTexts) / sizeof(kFctTexts[0]) == kFctCount);

// Forms the table text of a known number, or the fallback text with the
// number, in a bounded working buffer and copies it to dest.
char *LookUp(char *dest, const char *const *table, uint16_t count, uint16_t number,
             const char *fallback) {
    // work holds kErrorTextSize bytes, and snprintf never writes more. Any text longer than 67
    // characters would arrive cut to 67 rather than overrun the working buffer.
    char work[kErrorTextSize];
    // This comparison is the only bound on table access. It holds because count is the table's
    // real length, which the static_asserts above pin for every count passed in.
    if (number < count) {
        // The "%s" format copies the entry as plain text, so a percent sign inside a table entry
        // would be written as it stands rather than read as a conversion.
        std::snprintf(work, sizeof work, "%s", table[number]);
    } else {
        // The fallback itself is the format, with the number as its single argument, so each
        // fallback must carry exactly one %u and no other conversion. For example, code 200 with
        // RTFctStrLCpy gives "Unbekannter Fehler: 200". A uint16_t has at most five digits, so the
        // longest fallback result, "Unbekannter RT_... Fehler: 65535", is 32 characters.
        std::snprintf(work, sizeof work, fallback, static_cast<unsigned>(number));
    }
    // Copies the formed text and its zero byte only, so dest needs room for that much and nothing
    // beyond. Bytes of dest after the zero byte keep their old content, and dest is returned for
    // chaining.
    std::memcpy(dest, work, std::strlen(work) + 1);
    return dest;
}

}  // namespace

char *RTErrorStrCpy(char *dest, uint16_t serviceResult) {
    // Service results past 7 get the same fallback wording as RTFctStrLCpy, so the number in the
    // text is what tells an unknown service result from an unknown function code.
    return LookUp(dest, kServiceNames, kServiceCount, serviceResult, "Unbekannter Fehler: %u");
}

char *RTFctStrLCpy(char *dest, uint16_t code) {
    // Gives the long German text of a function code. For example, 48 gives "Kein zulaessiger
    // Praefix", the text of P_NoLegalPfx, which TSRGetAbsIndex returns for an unknown prefix name.
    return LookUp(dest, kFctTexts, kFctCount, code, "Unbekannter Fehler: %u");
}

char *RTFctStrSCpy(char *dest, uint16_t code) {
    // Gives the short symbolic name of a function code, from the same index as RTFctStrLCpy. For
    // example, 101 gives "RT_IllPara", and 97 gives "RT_Reserved".
    return LookUp(dest, kFctNames, kFctCount, code, "Unbekannter RT_... Fehler: %u");
}

char *RTCmdStrCpy(char *dest, uint16_t operation) {
    // Maps operation numbers 0 to 89 to their names, with 72 giving "CmdReserved". For example, 76
    // gives "CmdDispAbsEntries" and 90 gives "Unbekanntes Cmd...: 90".
    return LookUp(dest, kCmdNames, kCmdCount, operation, "Unbekanntes Cmd...: %u");
}

}  // namespace rt
