#ifndef ORVANE_STORE_SRC_STOREIMPL_H_
#define ORVANE_STORE_SRC_STOREIMPL_H_

#include <memory>

#include "Database.h"
#include "InsertTexts.h"
#include "store/FeedbackStore.h"

namespace Orvane {

struct FeedbackStore::Impl {
  std::unique_ptr<store_detail::Database> database;
  bool readOnly = false;
  store_detail::InsertTexts insertTexts;
};

}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_STOREIMPL_H_
