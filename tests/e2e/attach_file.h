#pragma once

#include "support/host_program.h"

#include <gtest/gtest.h>

namespace olvik::test {

// On the open compose page: the paper clip, "Файл", and the file of that name
// in Qt's own file dialog, which opens in the home folder. Fails the test when
// a step cannot be taken; the caller checks the attachment.
inline void attachThroughFileDialog(HostProgram &program, const QString &fileName) {
  ASSERT_TRUE(program.click(QStringLiteral("attachButton")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('attachSheet').opened"), 5'000));
  // The sheet slides up; its row is clicked where it comes to rest.
  ASSERT_TRUE(program.waitFor(QStringLiteral("!driver.find('attachSheet').enter.running"), 5'000));
  ASSERT_TRUE(program.click(QStringLiteral("attachFileRow")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('fileDialog').visible"), 10'000))
      << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.findButton('%1') !== null").arg(fileName), 10'000));
  program.input({{QStringLiteral("op"), QStringLiteral("click")}, {QStringLiteral("buttonText"), fileName}});
  program.input(
      {{QStringLiteral("op"), QStringLiteral("click")}, {QStringLiteral("buttonText"), QStringLiteral("Открыть")}});
}

} // namespace olvik::test
