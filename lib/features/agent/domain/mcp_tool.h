#pragma once

#include "util/json_fields.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <stdexcept>

namespace olvik {

// One tool offered to agents: its name, Russian title and description, the
// JSON Schema of its arguments, two hints and the handler that runs it on the
// event loop. A plain value; the handler's captures decide what it may touch.
struct McpTool {
  QString name;
  QString title;
  QString description;
  json::Json inputSchema;
  std::function<QCoro::Task<json::Json>(json::Json arguments)> handler;
  bool readOnlyHint = true;
  bool destructiveHint = false;

  // "name", "title", "description", "inputSchema", "annotations" in this order;
  // the annotations repeat the title and say the tool reaches nothing outside
  // when it changes nothing.
  json::Json toJson() const;
};

// A failure meant for the agent in its own words: it becomes a tool result
// marked as an error, not a protocol error.
class McpToolError : public std::runtime_error {
public:
  explicit McpToolError(const QString &message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

} // namespace olvik
