// The client library's side of a result read forward once (msqlStreamQuery): the rows of an
// engine stream handed to msqlFetchRow, each under the connection's lock.
#ifndef QUELMINT_MSQL_STREAM_H
#define QUELMINT_MSQL_STREAM_H

#include <memory>

#include "engine/stream.h"
#include "msql/client.h"
#include "msql/msql.h"

namespace msql {

// A streamed result of conn's session: its fields and no rows; msqlFetchRow reads them. NULL (the
// error text set) when memory ran out.
m_result* StreamResult(std::shared_ptr<Connection> conn, std::unique_ptr<engine::SelectStream> stream);

} // namespace msql

#endif
