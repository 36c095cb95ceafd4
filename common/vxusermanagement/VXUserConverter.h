// Converts users between the model, the wire type of the CLI service and the
// property-tree record format ("config.users.user" entries).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <log4cplus/logger.h>
#include <boost/property_tree/ptree.hpp>

#include "common/vxusermanagement/VXUser.h"
#include "common_types.h"

namespace kelvora {
namespace user {

class VXUserConverter {
 public:
  // Without password: passwordSet false, password empty. The group list is
  // sent only when it is not empty.
  static kelvora::thrift::common::VXUser toThrift(const std::shared_ptr<VXUser>& user);
  // As toThrift, but carrying the stored password field as it is.
  static kelvora::thrift::common::VXUser toThriftWithPassword(const std::shared_ptr<VXUser>& user);
  // A received password (passwordSet) is kept as its NT hash; groups are
  // taken only when the message carried them.
  static std::shared_ptr<VXUser> fromThrift(const kelvora::thrift::common::VXUser& wire);
  static VXUserPtrList fromThriftList(const std::vector<kelvora::thrift::common::VXUser>& wire);
  // The same results, taking the texts and lists over from the received
  // users instead of copying them; the received list is used up.
  static std::shared_ptr<VXUser> fromThrift(kelvora::thrift::common::VXUser&& wire);
  static VXUserPtrList fromThriftList(std::vector<kelvora::thrift::common::VXUser>&& wire);
  static std::vector<kelvora::thrift::common::VXUser> toThriftList(const VXUserPtrList& users);

  // Appends one "config.users.user" entry; the hash of the user whose uid is
  // skipHashUid is left empty. Group lists are not recorded.
  static void userToPropertyTree(boost::property_tree::ptree& tree,
                                 const std::shared_ptr<VXUser>& user, uint32_t skipHashUid);
  static void toPropertyTree(boost::property_tree::ptree& tree, const VXUserPtrList& users,
                             uint32_t skipHashUid);
  // Reads one entry; throws ptree_bad_path for a missing key and
  // ptree_bad_data for a value that does not convert.
  static std::shared_ptr<VXUser> userFromPropertyTree(const boost::property_tree::ptree& entry,
                                                      uint32_t skipHashUid);
  // Reads every child of "config.users"; entries missing a key are logged and
  // skipped. A value that does not convert throws ptree_bad_data.
  static VXUserPtrList fromPropertyTree(const boost::property_tree::ptree& tree,
                                        uint32_t skipHashUid);

 private:
  static std::vector<std::string> copyGroupList(const std::vector<std::string>& groups);

  static log4cplus::Logger logger;
};

}  // namespace user
}  // namespace kelvora
