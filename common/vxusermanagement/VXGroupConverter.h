// Converts groups between the model, the wire type of the CLI service and the
// property-tree record format ("config.groups.group" entries).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <log4cplus/logger.h>
#include <boost/property_tree/ptree.hpp>

#include "common/vxusermanagement/VXGroup.h"
#include "common_types.h"

namespace kelvora {
namespace user {

class VXGroupConverter {
 public:
  // Members go out in ascending order.
  static kelvora::thrift::common::VXGroup toThrift(const std::shared_ptr<VXGroup>& group);
  // Received members are sorted and each kept once.
  static std::shared_ptr<VXGroup> fromThrift(const kelvora::thrift::common::VXGroup& wire);
  static VXGroupPtrList fromThriftList(const std::vector<kelvora::thrift::common::VXGroup>& wire);
  // The same results, taking the texts over from the received groups
  // instead of copying them; the received list is used up.
  static std::shared_ptr<VXGroup> fromThrift(kelvora::thrift::common::VXGroup&& wire);
  static VXGroupPtrList fromThriftList(std::vector<kelvora::thrift::common::VXGroup>&& wire);
  static std::vector<kelvora::thrift::common::VXGroup> toThriftList(const VXGroupPtrList& groups);

  // Appends one "config.groups.group" entry.
  static void groupToPropertyTree(boost::property_tree::ptree& tree,
                                  const std::shared_ptr<VXGroup>& group);
  static void toPropertyTree(boost::property_tree::ptree& tree, const VXGroupPtrList& groups);
  // Reads one entry (skipHashUid is not used); throws ptree_bad_path for a
  // missing key and ptree_bad_data for a value that does not convert.
  static std::shared_ptr<VXGroup> groupFromPropertyTree(const boost::property_tree::ptree& entry,
                                                        uint32_t skipHashUid);
  // Reads every child of "config.groups"; entries missing a key are logged
  // and skipped. A value that does not convert throws ptree_bad_data.
  static VXGroupPtrList fromPropertyTree(const boost::property_tree::ptree& tree,
                                         uint32_t skipHashUid);

 private:
  static log4cplus::Logger logger;
};

}  // namespace user
}  // namespace kelvora
