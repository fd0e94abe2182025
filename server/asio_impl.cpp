// The one translation unit that holds the compiled code of Asio and Beast for
// every target (the rest include them with separate compilation on).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
