#pragma once

#include <QString>
#include <stdexcept>

namespace reports {

// A report that could not be written or shown. Its text names the file, and
// the application's error report shows it as it stands.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& message)
        : std::runtime_error(message.toStdString()), text(message) {}
    QString message() const { return text; }

private:
    QString text;
};

} // namespace reports
