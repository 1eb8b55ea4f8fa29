// backend.h - the handlers YAZ's generic frontend server calls for each
// request of a connection (init, search, present, fetch, scan, sort,
// delete, explain).
#ifndef RT_ZSERVER_BACKEND_H
#define RT_ZSERVER_BACKEND_H

#include <yaz/backend.h>

#include <string>

#include "config.h"

namespace rt::zserver {

// Set once by main before the frontend starts: the configuration and the
// listener (host and port, for the explain record).
void SetServerConfig(const Config *config, const std::string &host, const std::string &port);

bend_initresult *BackendInit(bend_initrequest *request);
void BackendClose(void *handle);

}  // namespace rt::zserver

#endif
