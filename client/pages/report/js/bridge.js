// SPDX-License-Identifier: GPL-2.0-or-later
/* Calls into the client (cef.external) when the page runs inside it; does nothing elsewhere. */
var QorBridge = {
    call: function (name) {
        var ext = window.cef && window.cef.external;
        if (!ext || typeof ext[name] !== "function") {
            return undefined;
        }
        return ext[name].apply(ext, Array.prototype.slice.call(arguments, 1));
    }
};
