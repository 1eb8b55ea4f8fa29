/* A plain C program as a user of the library writes it: it includes only
 * the public header, links the shared library and calls RTFunction. It
 * prints the texts it gets back and fails when anything is off. */
#include <retrieval/detail.h>
#include <retrieval/retrieval.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    ParmStruct b;
    char text[80];
    memset(&b, 0, sizeof b);
    b.ptr[0] = text;
    b.us[0] = INI_FileNotFound;
    if (RTFunction(RT_SERVICE_RETRIEVAL, CmdGetErrorStr2, &b) != RT_NoError || b.us[0] != Okay) return 1;
    if (strcmp(text, "INI-Datei nicht gefunden") != 0) return 2;
    ResetPS(&b);
    if (RTFunction(5, CmdInit, &b) != IllService) return 3;
    /* No plug-in has failed to load: the detail is the empty text. */
    if (strcmp(RTGetErrorDetail(), "") != 0) return 4;
    printf("%s\n", GetVerboseError(CmdInit, ReturnError, INI_FileNotFound, 1));
    return 0;
}
