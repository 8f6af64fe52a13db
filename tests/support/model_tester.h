#pragma once

#include <QAbstractItemModelTester>

namespace olvik::test {

// Watches every change `model` announces for as long as the model lives: a row
// count that disagrees with the signals, a row moved onto itself, an index with
// the wrong parent, data of the wrong type. The first broken promise stops the
// test binary at the change that broke it. Note that the tester also asks a
// model that can fetch more to do so, as a view would.
inline QAbstractItemModelTester *checkModel(QAbstractItemModel *model) {
  return new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
}

} // namespace olvik::test
