#include "foundation/HttpError.h"

namespace Foundation {

const char* httpErrorName(HttpError error) {
    switch (error) {
    case HttpError::None:
        return "None";
    case HttpError::BadAddress:
        return "BadAddress";
    case HttpError::BadProxy:
        return "BadProxy";
    case HttpError::NameLookup:
        return "NameLookup";
    case HttpError::Connect:
        return "Connect";
    case HttpError::ConnectTimeout:
        return "ConnectTimeout";
    case HttpError::IdleTimeout:
        return "IdleTimeout";
    case HttpError::Cancelled:
        return "Cancelled";
    case HttpError::Tls:
        return "Tls";
    case HttpError::Certificate:
        return "Certificate";
    case HttpError::ProxyTunnel:
        return "ProxyTunnel";
    case HttpError::Network:
        return "Network";
    case HttpError::BadResponse:
        return "BadResponse";
    case HttpError::Status:
        return "Status";
    case HttpError::BadRedirect:
        return "BadRedirect";
    case HttpError::TooManyRedirects:
        return "TooManyRedirects";
    case HttpError::BodyTooLarge:
        return "BodyTooLarge";
    case HttpError::Resource:
        return "Resource";
    }
    return "Unknown";
}

} // namespace Foundation
