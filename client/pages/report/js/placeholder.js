// SPDX-License-Identifier: GPL-2.0-or-later
/* Signed-out pages: any click on the tiles asks the visitor to sign in. */
(function () {
    function askToSignIn() {
        alert("只有注册用户才能使用该服务！马上注册！");
        QorBridge.call("login");
    }
    document.addEventListener("DOMContentLoaded", function () {
        var tiles = document.getElementById("tiles");
        if (tiles) {
            tiles.addEventListener("click", askToSignIn);
        }
    });
})();
