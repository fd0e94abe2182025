// Boost.JSON's compiled part. Linux links Debian's library; Windows has none,
// so its code is included here, once.
#include <boost/json/src.hpp>
