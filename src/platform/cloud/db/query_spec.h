#pragma once
#include <QString>
#include <optional>
#include <vector>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/field_path.h"

namespace qh::platform::cloud {

enum class QueryOp { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, In, NotIn, ArrayContains, ArrayContainsAny };
enum class Direction { Ascending, Descending };

struct QueryFilter {
    FieldPath field;
    QueryOp op = QueryOp::Equal;
    CloudValue value;
};

struct QueryOrder {
    FieldPath field;
    Direction direction = Direction::Ascending;
};

// A cursor: values for the order fields in turn, or a document whose values are taken.
struct QueryBound {
    CloudArray values;
    bool inclusive = false;
    bool fromDocument = false;
    QString documentPath;
    CloudMap documentData;
};

// What a query asks, as plain data. The first mistake made while building it is kept in
// `error` and reported by every operation as "invalid-argument".
struct QuerySpec {
    QString parent;           // collection path; empty for a collection group
    QString collectionGroup;  // collection id of a group query
    std::vector<QueryFilter> filters;
    std::vector<QueryOrder> orders;
    int limit = -1;
    bool limitToLast = false;
    std::optional<QueryBound> start;
    std::optional<QueryBound> end;
    QString error;
};

} // namespace qh::platform::cloud
