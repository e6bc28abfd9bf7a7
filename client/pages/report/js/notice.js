// SPDX-License-Identifier: GPL-2.0-or-later
/* State notices: the links call into the client. */
$(function () {
    var actions = {
        // Buy or renew the formal edition.
        buy: function () {
            QorBridge.call("buy");
        },
        // Complete the company profile on the shop site, in a separate window.
        company: function () {
            QorBridge.call("openUrl", QorSites.shop + "company-info-fromlink-ws.html", "公司资料", 920, 620, 2);
        },
        // Create products on the shop site, on the publish tab (window number 3).
        product: function () {
            QorBridge.call("viewFromChrome", QorSites.shop + "product-upload.html", 3);
        }
    };
    $("a[data-action]").on("click", function (e) {
        e.preventDefault();
        var act = actions[$(this).attr("data-action")];
        if (act) {
            act();
        }
    });
    if ($.fn.niceScroll) {
        $("html").niceScroll({ cursorcolor: "#bbd3f8", cursorwidth: "5px", cursorborder: "0", autohidemode: "leave" });
    }
});
