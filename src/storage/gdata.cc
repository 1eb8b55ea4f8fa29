// gdata.cc - the process-wide records of the open database: the database
// description, the client data and the tables that the
// INI reader fills. See gdata.h and client.h for their lifetimes.
#include "storage/gdata.h"

#include "storage/client.h"
#include "storage/collate.h"

namespace rt {

GData *lpGData = nullptr;
uint16_t ghGData = 0;
ClientData *lpDt = nullptr;
uint16_t ghDt = 0;

uint16_t DBCharType = 0;

char GermanStr[64];
uint8_t FieldToDoc[kMaxFields];
int HiddenFlag = 1;

uint8_t CapsTab[256];
uint8_t CmpTab[512];

namespace {
// The tables hold their built-in contents before any database is opened.
struct BuiltInTables {
    BuiltInTables() {
        CapsTabInit(CapsTab);
        CmpTabInit(CmpTab);
    }
} builtInTables;
}  // namespace

}  // namespace rt
